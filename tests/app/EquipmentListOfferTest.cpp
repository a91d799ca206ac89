/*
 * Checks how OfferEquipmentList proposes an equipment list drawn from the log. The tests open a
 * window whose stored list is empty, queue the dialog answer before the call, then compare the
 * dialogs shown, the stored text and the tree. One test goes through cancel, accept, restart and a
 * repeated offer in that order, each stage building on the store the last one left. The other
 * makes the store unwritable and expects an error.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTreeWidgetItem>

#include "SampleLog.h"
#include "WindowFixture.h"
#include "TestSupport.h"
#include "app/AnalysisMenu.h"
#include "app/EquipmentList.h"
#include "app/MainWindow.h"
#include "platform/ui/CheckTree.h"

using qll::ScriptedDialogs;
using qlltest::treeShape;

namespace {

// Where the list lives: the INI file here, the registry key on Windows.
QString listStore(const qlltest::WindowEnv& env) {
#ifdef _WIN32
  (void)env;
  return QStringLiteral("HKEY_CURRENT_USER\\Software\\Veltor System\\Norvane\\Folder");
#else
  return env.root() + "/config/Veltor System/Norvane.conf";
#endif
}

// What the store holds, as text.
QByteArray listContents(const QString& store) {
#ifdef _WIN32
  (void)store;
  QSettings reg(QSettings::NativeFormat, QSettings::UserScope, "Veltor System", "Norvane");
  reg.beginGroup("Folder");
  QByteArray out;
  // One key=value line per entry, so an empty result means that nothing is stored.
  for (const QString& key : reg.allKeys()) out += (key + '=' + reg.value(key).toString() + '\n').toUtf8();
  return out;
#else
  return qlltest::readFile(store);
#endif
}

// Adds E3 with three processes out of order and E4 with an empty process, to exercise sorting,
// splitting and filling up.
std::vector<qlltest::LogRow> rowsWithMoreEquipment() {
  std::vector<qlltest::LogRow> rows = qlltest::sampleRows();
  for (const char* p : {"C", "A", "B"}) rows.push_back({"20041213080000", "R1", "L1", "C1", "01", "E3", p});
  rows.push_back({"20041213080000", "R1", "L1", "C1", "01", "E4", ""});
  return rows;
}

}  // namespace

// A fresh install: the offer says where the list lives and shows it; Cancel writes nothing,
// the accept writes it and the tree is built from it; a list that exists is never touched.
TEST(EquipmentListOffer, ProposesTheLogsListAndWritesItOnlyWhenAccepted) {
  qlltest::LogWindow t(rowsWithMoreEquipment(), "20041213000000", "20041215235959", "");
  const QString ini = listStore(t.env);
  ASSERT_EQ(t.w->TreeView1->topLevelItemCount(), 0);

  // Answer 1 picks the second choice, Cancel; answer 0 further down accepts.
  t.env.dialogs.choiceAnswers = {1};
  qll::OfferEquipmentList(*t.w);
  ASSERT_EQ(t.env.dialogs.shown.size(), 1u);
  const QString offer = t.env.dialogs.shown[0].text;
  EXPECT_TRUE(offer.contains(ini)) << offer.toStdString();
  // An entry holds two processes. E3's three are sorted and split into (A, B) and (C, *), the star
  // filling the free place; E4 has none and gets two stars.
  for (const char* line : {"Equipment1: E1  (P1, P2)", "Equipment2: E2  (Q1, Q2)", "Equipment3: E3  (A, B)",
                           "Equipment4: E3  (C, *)", "Equipment5: E4  (*, *)"})
    EXPECT_TRUE(offer.contains(line)) << line << " in " << offer.toStdString();
  EXPECT_TRUE(offer.endsWith("[Write this list / Cancel]"));
  EXPECT_EQ(listContents(ini), "") << "nothing written without the accept";
  EXPECT_EQ(t.w->TreeView1->topLevelItemCount(), 0);

  t.env.dialogs.clear();
  t.env.dialogs.choiceAnswers = {0};
  qll::OfferEquipmentList(*t.w);
  EXPECT_EQ(t.env.dialogs.texts().last(), "The equipment list was written to " + ini + ".");
  // Each entry makes its own equipment node, so E3 appears twice, and a star adds no process node.
  EXPECT_EQ(treeShape(t.w->TreeView1), "E1(P1,P2) E2(Q1,Q2) E3(A,B) E3(C) E4()");
  // The next start reads the same list.
  t.env.dialogs.clear();
  t.env.open();
  EXPECT_EQ(treeShape(t.env.window().TreeView1), "E1(P1,P2) E2(Q1,Q2) E3(A,B) E3(C) E4()");

  // Taken before the third offer, to prove that the refusal leaves the stored bytes unchanged.
  const QByteArray written = listContents(ini);
  t.env.dialogs.clear();
  qll::OfferEquipmentList(t.env.window());
  EXPECT_EQ(t.env.dialogs.texts(), QStringList{"The equipment list in " + ini + " is not empty; it is left as it is."});
  EXPECT_EQ(listContents(ini), written);
}

TEST(EquipmentListOffer, AStoreThatCannotBeWrittenSaysSo) {
#ifdef _WIN32
  if (qlltest::underWine())
    GTEST_SKIP() << "Wine limitation: Wine runs every program with administrator rights, so no registry "
                    "key can be made that the program may not write";
  GTEST_SKIP() << "needs a registry key denied to the user, which this test does not make";
#endif
  qlltest::LogWindow t(qlltest::sampleRows(), "20041213000000", "20041215235959", "");
  const QString ini = t.env.root() + "/config/Veltor System/Norvane.conf";
  // A file of that name would make mkpath fail, so it goes first.
  QFile::remove(ini);
  ASSERT_TRUE(QDir().mkpath(ini));  // a folder where the file should be
  t.env.dialogs.choiceAnswers = {0};
  try {
    qll::OfferEquipmentList(*t.w);
    // Reached only if nothing was thrown; without it a silent failure to write would pass.
    ADD_FAILURE() << "no failure";
  } catch (const qll::Error& e) {
    EXPECT_TRUE(e.message().contains("could not be written")) << e.what();
  }
  EXPECT_EQ(t.w->TreeView1->topLevelItemCount(), 0);
}
