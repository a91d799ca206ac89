#pragma once
// PostgreSQL engine on libpq: the shared log of several programs on one server. The statements stay
// in Jet's dialect; the names a query hands back are spelled as the statement (or the log table)
// spells them, not folded to lower case by the server.
#include <QList>
#include <QString>
#include <memory>
#include <utility>

#include "platform/ado/Provider.h"

namespace qll {

// libpq keywords and values for a connection string of the "PostgreSQL" provider. Keys: Host (or
// Server), Port, Database (or Initial Catalog), User ID (or User), and libpq's own sslmode,
// sslrootcert, sslcert, sslkey, sslcrl, connect_timeout, application_name, options,
// target_session_attrs, passfile, service. A password is refused: it belongs in the user's password
// file (~/.pgpass) or is asked for. AutomationError for an unknown key.
QList<std::pair<QByteArray, QByteArray>> postgresConnectionParameters(const ConnectionString& cs);

std::unique_ptr<DbConnection> openPostgresConnection(const ConnectionString& cs);

// The database itself is the server administrator's; this checks that it can be reached and
// changes nothing. The log table is made by the schema statements, which leave an existing one alone.
void createPostgresDatabase(const ConnectionString& cs);

}  // namespace qll
