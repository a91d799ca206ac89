#pragma once
// An error's message as the boxes show it.
#include <QString>
#include <exception>

namespace qll {

// A full stop is added when the last character sorts after "." and is no question mark.
QString WithFullStop(const QString& message);
QString ErrorMessage(const std::exception& e);

}  // namespace qll
