#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace qll {

// Every failure below the window is thrown as an Error (or a type derived from it): a message a
// person can act on, and whether the database itself cannot be used right now (read-only, full,
// locked, damaged), so that the statements after this one would fail the same way.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, bool databaseFault = false)
      : std::runtime_error(message), databaseFault_(databaseFault) {}
  explicit Error(const QString& message, bool databaseFault = false) : Error(message.toStdString(), databaseFault) {}
  explicit Error(const char* message, bool databaseFault = false) : Error(std::string(message), databaseFault) {}
  QString message() const { return QString::fromUtf8(what()); }
  bool databaseFault() const { return databaseFault_; }

 private:
  bool databaseFault_ = false;
};

}  // namespace qll
