// The column store against a plain list of texts, through every kind of change, with short texts
// (16-bit offsets per block of rows) and blocks too long for them.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/common/TextColumn.h"

using qll::TextColumn;

namespace {

using Model = std::vector<std::optional<std::string>>;  // nullopt: a null

// Compares the row count, each row's bytes and null flag, and the byte total. A null must read as
// an empty text and add no bytes; only isNull tells the two apart.
void expectSame(const TextColumn& column, const Model& model, const char* step) {
  SCOPED_TRACE(step);
  ASSERT_EQ(column.size(), model.size());
  std::size_t bytes = 0;
  for (std::size_t r = 0; r < model.size(); ++r) {
    const std::string want = model[r].value_or("");
    ASSERT_EQ(std::string(column.bytes(r).data(), std::size_t(column.bytes(r).size())), want) << "row " << r;
    ASSERT_EQ(column.isNull(r), !model[r].has_value()) << "row " << r;
    bytes += want.size();
  }
  EXPECT_EQ(std::size_t(column.byteSize()), bytes);
}

TEST(TextColumn, EveryChangeKeepsEveryTextInPlace) {
  struct Case {
    const char* name;
    std::size_t longEvery;  // every n-th text is 300 bytes: a block of them passes 64 KiB
  } cases[] = {{"short texts", 0}, {"long texts", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixed seed gives the same text lengths on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const auto text = [&](std::size_t i) {
      // longEvery is tested first because a remainder by 0 is undefined; with 0 all texts have 0
      // to 11 characters.
      const std::size_t length = c.longEvery && i % c.longEvery == 0 ? 300 : random() % 12;
      return std::string(length, char('a' + i % 26));
    };
    TextColumn column, other;
    Model model, otherModel;
    for (std::size_t i = 0; i < 1000; ++i) {
      const bool null = i % 97 == 5;
      const std::string t = null ? std::string() : text(i);
      column.append(QByteArrayView(t.data(), qsizetype(t.size())), null);
      model.push_back(null ? std::nullopt : std::optional<std::string>(t));
      // other gets the same texts with no nulls, so rows copied from it later come in as empty
      // texts where column had a null.
      other.append(QByteArrayView(t.data(), qsizetype(t.size())));
      otherModel.push_back(t);
    }
    expectSame(column, model, "append");

    // The second argument is a count: rows 250 to 549 go and 700 stay.
    column.erase(250, 300);  // across block starts
    model.erase(model.begin() + 250, model.begin() + 550);
    expectSame(column, model, "erase");

    column.set(255, "replaced");
    model[255] = "replaced";
    column.set(0, "");
    model[0] = "";
    expectSame(column, model, "set");

    column.appendRows(other, 250, 520);
    model.insert(model.end(), otherModel.begin() + 250, otherModel.begin() + 770);
    expectSame(column, model, "appendRows");

    // 700 rows and the 520 appended make 1220, cut here to 513; growing to 800 then adds empty
    // texts, not nulls, and "end" lands in row 800.
    column.resize(513);
    model.resize(513);
    expectSame(column, model, "shrink");
    column.resize(800);
    model.resize(800, std::string());
    column.append(QByteArrayView("end"));
    model.push_back("end");
    expectSame(column, model, "grow");

    column.squeeze();
    expectSame(column, model, "squeeze");
    column.clear();
    expectSame(column, {}, "clear");
  }
}

}  // namespace
