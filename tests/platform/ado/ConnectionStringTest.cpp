/*
 * Checks how connection texts are taken apart and what happens when such a text cannot lead to a
 * database. Most tests call parseConnectionString directly and compare the provider, the data
 * source and the ordered property list with the text. The others pass the text on, to
 * openConnection or to a recordset's SetActiveConnection, where a bad text has to surface as an
 * AutomationError. A text can parse well and still be refused at that later step, for example when
 * it names no database file.
 */
#include <gtest/gtest.h>

#include <random>

#include "AdoTestSupport.h"
#include "platform/ado/Provider.h"

using namespace qll;

namespace {

// A piece between semicolons that has no '=' belongs to the value before it, so
// '/dir;with;semicolons/LoadData.mdb' stays one path. Semicolons at the end are dropped while
// inner ones stay: '/a;;b; ;c;;' gives '/a;;b; ;c'. In a quoted value a doubled quote stands for
// one, and blanks just inside the quotes are trimmed too.
TEST(ConnectionString, SplitsProviderAndDataSource) {
  struct Case {
    QString text;
    QString provider;
    QString dataSource;
  };
  const QString jet = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
  const Case cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source= /data/DataBase/LoadData.mdb", jet, "/data/DataBase/LoadData.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/DataBase/LoadData.mdb", jet, "/data/DataBase/LoadData.mdb"},
      {"  provider = Microsoft.Jet.OLEDB.4.0 ; DATA   SOURCE =  /a b/Load Data.mdb  ", jet, "/a b/Load Data.mdb"},
      {"Data Source=/x.mdb;Provider=Microsoft.Jet.OLEDB.4.0", jet, "/x.mdb"},
      {";;Provider=Microsoft.Jet.OLEDB.4.0;;Data Source=/x.mdb;", jet, "/x.mdb"},
      {"Provider=P;Data Source= /dir;with;semicolons/LoadData.mdb", "P", "/dir;with;semicolons/LoadData.mdb"},
      {"Provider=P;Data Source=/a;;b; ;c;;", "P", "/a;;b; ;c"},
      {"Provider=P;Data Source=\"/q;uoted \"\"x\"\"\"", "P", "/q;uoted \"x\""},
      {"Provider=P;Data Source=' /quoted;blanks ' ;Mode=Share", "P", "/quoted;blanks"},
      {QStringLiteral("Provider=P;Data Source= /로그/LoadData.mdb"), "P", QStringLiteral("/로그/LoadData.mdb")},
      {"Provider=P;Data Source=", "P", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const ConnectionString cs = parseConnectionString(c.text);
    // An empty text and an empty data source count as well-formed here; they are refused only when
    // a connection is made.
    EXPECT_TRUE(cs.ok()) << cs.error.toStdString();
    EXPECT_EQ(cs.provider, c.provider);
    EXPECT_EQ(cs.dataSource, c.dataSource);
  }
}

TEST(ConnectionString, KeepsEveryPropertyInOrder) {
  const ConnectionString cs =
      parseConnectionString(u"Provider=P; Jet OLEDB:Database Password = x ;Data Source= /a.mdb;Mode=Read");
  ASSERT_TRUE(cs.ok());
  // Stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(cs.properties.size(), 4);
  EXPECT_EQ(cs.properties[1].first, QStringLiteral("Jet OLEDB:Database Password"));
  EXPECT_EQ(cs.properties[1].second, QStringLiteral("x"));
  EXPECT_EQ(cs.properties[3].first, QStringLiteral("Mode"));
}

TEST(ConnectionString, MalformedTextsAreReportedNotGuessed) {
  const QString cases[] = {
      "Data Source",                      // no '=' and nothing before it to belong to
      "=x;Provider=P",                    // a value without a key
      "Provider='open",                   // quote never closed
      "Provider=P;Data Source=\"/x\" y",  // text after a quoted value
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    const ConnectionString cs = parseConnectionString(text);
    EXPECT_FALSE(cs.ok());
    // The same text must also stop a connection, so a parse error cannot be passed over by opening
    // directly.
    EXPECT_THROW(openConnection(text), AutomationError);
  }
}

// Whatever the text, parsing returns; without quotes the parts it finds are pieces of the text.
TEST(ConnectionString, AnyTextParsesWithoutHarm) {
  const QString alphabet = QStringLiteral("Pp=;; =\"'\tDdSsa/\\.:로그\n");
  // The fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 random(20240611);
  const QString seeds[] = {adotest::queryConnection("/d/LoadData.mdb"), "Provider=;=;Data Source=;;'\"", ""};
  for (int round = 0; round < 4000; ++round) {
    QString text = seeds[round % 3];
    const int edits = int(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which lets an insertion append; removal needs a character
      // there and is guarded below.
      const qsizetype at = text.isEmpty() ? 0 : qsizetype(random() % std::uint32_t(text.size() + 1));
      if (random() % 3 == 0 && !text.isEmpty() && at < text.size())
        text.remove(at, 1 + qsizetype(random() % 3));
      else
        text.insert(at, alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))]);
    }
    const ConnectionString cs = parseConnectionString(text);
    // Quoted values are left out because folding a doubled quote yields a value that is not a
    // piece of the text.
    if (!text.contains(u'"') && !text.contains(u'\'')) {
      // An empty provider passes as well, since every string contains the empty one.
      EXPECT_TRUE(text.contains(cs.provider)) << text.toStdString();
      EXPECT_TRUE(text.contains(cs.dataSource)) << text.toStdString();
    }
    for (const auto& [key, value] : cs.properties) {
      EXPECT_EQ(key, key.trimmed());
      EXPECT_EQ(value, value.trimmed());
    }
  }
}

TEST(ConnectionString, ProviderProblemsAreClearErrors) {
  const adotest::LogFile log;
  const QString& path = log.path;

  struct Case {
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {"Provider=SQLOLEDB;Data Source= " + path, "The provider 'SQLOLEDB' is not available"},
      {"Data Source= " + path, "names no provider"},
      {"Provider=Microsoft.Jet.OLEDB.4.0", "names no database file"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=   ", "names no database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    qll::AdoRecordset rs;
    // The error is expected as soon as the connection is set, before any statement is opened.
    const QString message = adotest::automationErrorOf([&] { rs.SetActiveConnection(c.text); });
    EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
  }

  // Provider names are not case-sensitive.
  qll::AdoRecordset rs;
  // The keys are in lower case too, so this covers both halves of the pair.
  EXPECT_NO_THROW(rs.SetActiveConnection("provider=MICROSOFT.JET.OLEDB.4.0;data source= " + path));
}

}  // namespace
