/*
 * Checks the string list and the plain pointer list: sorted lookup, duplicates, index errors,
 * delimited and comma text, name and value pairs, line breaks, files, copying and reordering. Most
 * tests fill a list through one form and compare its items or its text in another. Attached
 * objects are followed through sorting and moving, since they must stay with their strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/StringList.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

using Lines = std::vector<std::string>;

TEST(StringList, SortedCaseInsensitiveFindAndOrderedInsertion) {
  TStringList list;
  list.SetSorted(true);
  // Each object is the count before the add plus one, so "Green" carries 3. The dropped "BLUE"
  // does not raise the count.
  for (const char* name : {"Red", "blue", "Green", "aqua", "BLUE", "yellow"})
    list.AddObject(name, IntToObject(static_cast<intptr_t>(list.Count() + 1)));
  // dupIgnore (the default) keeps the first "blue"; order ignores case.
  EXPECT_EQ(list.ToVector(), (Lines{"aqua", "blue", "Green", "Red", "yellow"}));
  int index = -1;
  ASSERT_TRUE(list.Find("GREEN", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ObjectToInt(list.Objects(index)), 3);
  EXPECT_FALSE(list.Find("cyan", index));
  EXPECT_EQ(index, 2);  // where "cyan" would go
  EXPECT_EQ(list.IndexOf("YELLOW"), 4);
  EXPECT_EQ(list.IndexOf("purple"), -1);
  // A sorted list chooses the place itself, so inserting or replacing at a given index is refused.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);

  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("RED"), EStringListError);
  list.SetDuplicates(dupAccept);
  list.Add("RED");
  EXPECT_EQ(list.Count(), 6);
  ASSERT_TRUE(list.Find("red", index));
  EXPECT_TRUE(list[index] == "RED" || list[index] == "Red");
  EXPECT_EQ(index, 3);  // the first of the equal items

  // Capitals come before small letters in byte order, which moves "Green" ahead of "aqua".
  list.SetCaseSensitive(true);  // re-sorts in byte order
  EXPECT_EQ(list[0], "Green");
  EXPECT_EQ(list.IndexOf("green"), -1);
}

TEST(StringList, SortingALoadedListKeepsItsItems) {
  TStringList list;
  // Filled while unsorted, so both "a" items are in before sorting starts. The duplicate rule
  // applies to adding and does not remove them afterwards.
  list.SetCommaText("c,a,B,a");
  list.SetSorted(true);
  EXPECT_EQ(list.ToVector(), (Lines{"a", "a", "B", "c"}));
}

TEST(StringList, IndexErrorsCarryThePlatformMessage) {
  TStringList list;
  list.Add("a");
  try {
    (void)list.Strings(3);
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
  EXPECT_THROW(list.Delete(-1), EStringListError);
  // With one item the valid insert positions are 0 and 1, so 2 is already out of range.
  EXPECT_THROW(list.Insert(2, "x"), EStringListError);
  list.Insert(1, "b");  // inserting at Count appends
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");

  TList pointers;
  int a = 0, b = 0;
  pointers.Add(&a);
  try {
    (void)pointers.Items(1);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (1)");
  }
  pointers.Insert(0, &b);
  EXPECT_EQ(pointers.IndexOf(&a), 1);
  // Remove answers the index the pointer had, or -1 when it is not in the list.
  EXPECT_EQ(pointers.Remove(&b), 0);
  EXPECT_EQ(pointers.Remove(&b), -1);
  pointers.Add(nullptr);
  // Drops the null entry and closes the gap, leaving only the pointer to a.
  pointers.Pack();
  EXPECT_EQ(pointers.Count(), 1);
  EXPECT_EQ(pointers.First(), &a);
}

TEST(StringList, DelimitedTextQuotesWhatWouldNotReadBack) {
  struct Case {
    Lines items;
    bool strict;
    const char* text;
  };
  // An item is quoted when it would not read back as itself. A blank needs that only when not
  // strict, and a single empty item is written as two quotes to differ from an empty list.
  const Case cases[] = {
      {{"a", "b", "c"}, false, "a,b,c"},
      {{"a b", "c"}, false, "\"a b\",c"},
      {{"a b", "c"}, true, "a b,c"},
      {{"x,y", "say \"hi\""}, true, "\"x,y\",\"say \"\"hi\"\"\""},
      {{"", "b"}, false, ",b"},
      {{""}, false, "\"\""},
      {{}, false, ""},
      {{"tab\there"}, false, "\"tab\there\""},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetStrictDelimiter(c.strict);
    for (const auto& s : c.items) list.Add(s);
    EXPECT_EQ(list.DelimitedText(), c.text);
    TStringList back;
    back.SetStrictDelimiter(c.strict);
    // Reading must use the same strictness as writing, or the unquoted "a b" of the strict case
    // would split into two items.
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(back.ToVector(), c.items) << c.text;
  }
}

TEST(StringList, DelimitedTextReadingRules) {
  struct Case {
    const char* text;
    bool strict;
    char delimiter;
    Lines items;
  };
  // A delimiter at the end adds an empty last item, while empty or blank text gives no items. A
  // doubled quote inside quotes stands for one quote.
  const Case cases[] = {
      {"a b,c", false, ',', {"a", "b", "c"}},  // blanks delimit when not strict
      {"  a , b  ", false, ',', {"a", "b"}},
      {"a,,b", false, ',', {"a", "", "b"}},
      {"a,", false, ',', {"a", ""}},
      {"\"a,b\"c,d", false, ',', {"a,b", "c", "d"}},  // text after a closing quote is a new piece
      {"\"un closed", false, ',', {"un closed"}},
      {"\"\"\"\"", false, ',', {"\""}},
      {" a b;c ", true, ';', {" a b", "c "}},
      {"a;;", true, ';', {"a", "", ""}},
      {"", false, ',', {}},
      {"   ", false, ',', {}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetStrictDelimiter(c.strict);
    list.SetDelimiter(c.delimiter);
    list.SetDelimitedText(c.text);
    EXPECT_EQ(list.ToVector(), c.items) << '[' << c.text << ']';
  }
}

TEST(StringList, CommaTextIgnoresTheListsOwnDelimiterSettings) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  list.SetStrictDelimiter(true);
  // Comma text uses the comma and the double quote whatever the list is set to, so the semicolon
  // is ordinary text and starts a new piece after the closing quote.
  list.SetCommaText("one, \"two three\";x");
  EXPECT_EQ(list.ToVector(), (Lines{"one", "two three", ";x"}));
  EXPECT_EQ(list.CommaText(), "one,\"two three\",;x");
  // Here the list's own settings count: strict mode leaves the blank unquoted, and ";x" is quoted
  // because it contains the delimiter.
  EXPECT_EQ(list.DelimitedText(), "one;two three;';x'");
}

TEST(StringList, NamesAndValues) {
  TStringList list;
  list.SetText("Width=10\nheight=20=x\nplain\n=empty\n");
  EXPECT_EQ(list.Names(0), "Width");
  EXPECT_EQ(list.Names(2), "");
  // The line is split at its first separator, so later ones belong to the value.
  EXPECT_EQ(list.ValueFromIndex(1), "20=x");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.Values("WIDTH"), "10");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("HEIGHT"), 1);
  // A line without a separator has no name, whereas "=empty" has an empty one and is found by "".
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  EXPECT_EQ(list.IndexOfName(""), 3);

  // The existing line is replaced in place. An unknown name is appended, and an empty value
  // removes the line.
  list.SetValues("height", "30");
  EXPECT_EQ(list[1], "height=30");
  list.SetValues("depth", "5");
  EXPECT_EQ(list[list.Count() - 1], "depth=5");
  list.SetValues("width", "");
  EXPECT_EQ(list.IndexOfName("width"), -1);
  list.SetNameValueSeparator(':');
  list.Add("k:v");
  EXPECT_EQ(list.Values("K"), "v");
}

TEST(StringList, TextReadsEveryLineBreakAndWritesTheListsOwn) {
  TStringList list;
  // A carriage return followed by a line feed counts as one break, and two line feeds in a row
  // give an empty item.
  list.SetText("a\r\nb\nc\rd\n\ne");
  EXPECT_EQ(list.ToVector(), (Lines{"a", "b", "c", "d", "", "e"}));
  // A break ends a line and does not start another, so no empty item follows "x".
  list.SetText("x\r\n");
  EXPECT_EQ(list.ToVector(), (Lines{"x"}));
  list.SetText("\n");
  EXPECT_EQ(list.ToVector(), (Lines{""}));
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), "");
  list.SetText("p\nq");
  list.SetLineBreak("\n");
  EXPECT_EQ(list.Text(), "p\nq\n");
}

TEST(StringList, StreamAndFileRoundTrip) {
  TStringList list;
  list.Add("first");
  list.Add("");
  list.Add("dritte Zeile \xC3\xBC");
  const std::string path = (test::ScratchDir("stringlist") / "lines.txt").string();
  list.SaveToFile(path);
  TStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.ToVector(), list.ToVector());

  TStringStream s("skip\xEF\xBB\xBFone\ntwo\xEF\xBB\xBF");
  s.SetPosition(4);  // loads from the position on; only a leading mark is dropped
  back.LoadFromStream(s);
  EXPECT_EQ(back.ToVector(), (Lines{"one", "two\xEF\xBB\xBF"}));
  EXPECT_THROW(back.LoadFromFile(path + ".absent"), EFOpenError);
}

TEST(StringList, AssignCopiesItemsObjectsAndRules) {
  TStringList source;
  source.SetSorted(true);
  source.SetDuplicates(dupAccept);
  source.SetDelimiter(';');
  int tag = 0;
  source.AddObject("b", &tag);
  source.Add("a");
  source.Add("A");
  TStringList copy;
  copy.Add("old");
  // Replaces the old item and takes over the sorting, duplicate and delimiter settings. Without
  // dupAccept, "a" and "A" could not both be kept.
  copy.Assign(source);
  EXPECT_EQ(copy.ToVector(), source.ToVector());
  EXPECT_TRUE(copy.Sorted());
  EXPECT_EQ(copy.Duplicates(), dupAccept);
  EXPECT_EQ(copy.Objects(copy.IndexOf("b")), &tag);
  EXPECT_EQ(copy.Delimiter(), ';');

  TStringList unsortedTarget;
  unsortedTarget.Add("z");
  copy.Assign(unsortedTarget);
  EXPECT_FALSE(copy.Sorted());
  EXPECT_EQ(copy.ToVector(), (Lines{"z"}));
}

TEST(StringList, MoveExchangeAndCustomSortCarryObjects) {
  TStringList list;
  int o[3];
  list.AddObject("x", &o[0]);
  list.AddObject("yy", &o[1]);
  list.AddObject("zzz", &o[2]);
  // The item is taken out first and ends up at index 2, with the others moving up.
  list.Move(0, 2);
  EXPECT_EQ(list.ToVector(), (Lines{"yy", "zzz", "x"}));
  EXPECT_EQ(list.Objects(2), &o[0]);
  list.Exchange(0, 1);
  EXPECT_EQ(list.Objects(0), &o[2]);
  // The comparison receives indexes, not strings. A positive result puts b first, so lengths 1 and
  // 3 give 2 and the longer string leads.
  list.CustomSort([](const TStringList& l, int a, int b) {
    return static_cast<int>(l[b].size()) - static_cast<int>(l[a].size());
  });
  EXPECT_EQ(list.ToVector(), (Lines{"zzz", "yy", "x"}));
  EXPECT_EQ(list.IndexOfObject(&o[1]), 1);
}

}  // namespace
}  // namespace qb
