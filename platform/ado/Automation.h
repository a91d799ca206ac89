#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qll {

// An error raised by an automation object; what() is the provider's message.
class AutomationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // `databaseFault`: the database itself cannot be used right now (read-only, full, locked, damaged),
  // so the statements after this one would fail the same way.
  AutomationError(const std::string& message, bool databaseFault)
      : std::runtime_error(message), databaseFault_(databaseFault) {}
  QString message() const { return QString::fromUtf8(what()); }
  bool databaseFault() const { return databaseFault_; }

 private:
  bool databaseFault_ = false;
};

// A query stopped on request; the statement changed nothing.
class OperationCancelled : public AutomationError {
 public:
  OperationCancelled() : AutomationError("Operation cancelled.") {}
};

// A variant slot of the main window: empty, null, or one reference to an object.
template <class T>
class AutoSlot {
 public:
  enum class State { Empty, Null, Object };

  AutoSlot() = default;
  static AutoSlot null() {
    AutoSlot s;
    s.state_ = State::Null;
    return s;
  }
  explicit AutoSlot(std::shared_ptr<T> obj) : state_(obj ? State::Object : State::Empty), obj_(std::move(obj)) {}

  bool isEmpty() const { return state_ == State::Empty; }
  bool isNull() const { return state_ == State::Null; }
  bool hasObject() const { return state_ == State::Object; }
  State state() const { return state_; }

  // Releasing the slot drops its reference; the object closes itself when the last goes.
  void clear() {
    obj_.reset();
    state_ = State::Empty;
  }
  T* operator->() const {
    if (!obj_) throw AutomationError("Variant does not reference an automation object");
    return obj_.get();
  }
  T& operator*() const { return *operator->(); }
  std::shared_ptr<T> get() const { return obj_; }

 private:
  State state_ = State::Empty;
  std::shared_ptr<T> obj_;
};

// Makes automation objects by ProgID ("ADODB.Recordset", "ADOX.Catalog").
// Tests make a ProgID fail in each of the ways a broken installation shows.
class ObjectFactory {
 public:
  enum class Fault { None, Error, Empty, Null };

  // Throws AutomationError for Fault::Error; returns an empty or null slot for the others.
  template <class T>
  static AutoSlot<T> create(const QString& progId) {
    const Fault f = faultFor(progId);
    if (f == Fault::Error) throw AutomationError(faultMessage(progId).toStdString());
    if (f == Fault::Empty) return AutoSlot<T>();
    if (f == Fault::Null) return AutoSlot<T>::null();
    return AutoSlot<T>(std::static_pointer_cast<T>(makeObject(progId)));
  }

  static void setFault(const QString& progId, Fault fault, const QString& message = QString());
  static void clearFaults();

 private:
  static Fault faultFor(const QString& progId);
  static QString faultMessage(const QString& progId);
  static std::shared_ptr<void> makeObject(const QString& progId);
};

}  // namespace qll
