#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "platform/common/Error.h"

namespace qll {

// An error raised by an automation object; what() is the provider's message.
class AutomationError : public Error {
 public:
  using Error::Error;
};

// The database server cannot be reached: nothing was done, and every statement after this one
// would meet the same.
class ConnectionError : public AutomationError {
 public:
  explicit ConnectionError(const QString& message) : AutomationError(message.toStdString(), true) {}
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

// Makes automation objects by ProgID ("ADODB.Recordset", "ADOX.Catalog"). A broken installation
// shows in three ways: AutomationError (class not registered), an empty slot or a null slot.
class ObjectFactory {
 public:
  // What a ProgID gave: an object, nothing (empty) or a null reference.
  struct Made {
    std::shared_ptr<void> object;
    bool null = false;
  };

  virtual ~ObjectFactory() = default;
  virtual Made make(const QString& progId) = 0;

  template <class T>
  AutoSlot<T> create(const QString& progId) {
    Made made = make(progId);
    if (made.null) return AutoSlot<T>::null();
    return AutoSlot<T>(std::static_pointer_cast<T>(std::move(made.object)));
  }
};

// The objects of this program's ADO stand-ins.
class AdoObjectFactory : public ObjectFactory {
 public:
  Made make(const QString& progId) override;
};

// The factory the window uses unless it is given another.
ObjectFactory& DefaultObjectFactory();

}  // namespace qll
