#pragma once
// Values and names written into SQL statements.
#include <QString>

namespace qll {

// The text as one SQL string literal: in single quotes, every single quote inside doubled.
QString SqlLiteral(const QString& value);

// The name as one quoted SQL identifier: in double quotes, every double quote inside doubled.
QString SqlIdentifier(const QString& name);

// A plain name (ASCII letters, digits and _, not first a digit) as it is, any other quoted: a server
// that folds unquoted names to lower case finds its own columns under a plain one.
QString SqlName(const QString& name);

}  // namespace qll
