// What the Dictionary pane lists and does: row order (code points, stable, words first on equal
// keys), filtering and positions across snippets, the empty messages, adding (trimmed, duplicates
// ignoring case, two counts), removal that touches only the row's own entry, and importing a word
// list from a fixture file.
#include "tests/window/WindowFixture.h"

#include "format/Formatter.h"
#include "tests/support/StatCount.h"
#include "window/DictionaryModel.h"
#include "window/MurmeloStore.h"

namespace murmelo::test {
namespace {

using namespace DictionaryModel;

// Each test writes its formatter config to disk before it makes the store, so the store reads the
// words and corrections from the file.
class Dictionary : public WindowTest {
protected:
    std::shared_ptr<MurmeloStore> storeWith(std::vector<std::string> words, std::vector<Substitution> subs) {
        FormatterConfig c;
        c.vocabulary = std::move(words);
        c.substitutions = std::move(subs);
        Formatter::save(c);
        return MurmeloStore::make();
    }
    // Row ids have the form "w<position>-<word>" or "c<position>-<heard phrase>", where the
    // position is the entry's index in its own list.
    static std::vector<std::string> ids(const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.id());
        return out;
    }
};

TEST_F(Dictionary, RowsInCodePointOrderWithPositionsOverAllSubstitutions) {
    FormatterConfig c;
    c.vocabulary = {"zeta", "Alpha", "Beta", "école", "Zulu"};
    // The substitutions at positions 0 and 3 take true as their fourth argument, and they are
    // missing from every list and count below, so no c0 or c3 appears.
    c.substitutions = {Substitution("sig", "Best", false, true), Substitution("beta", "Beta"), Substitution("nor vane", "Norvane"),
                       Substitution("addr", "1 Main St", false, true), Substitution("alpha", "ALPHA")};
    struct Case {
        Filter filter;
        std::string query;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        // "Alpha" and "alpha" share a key: the word first. "école" after every ASCII letter (code points).
        {Filter::all, "", {"w1-Alpha", "c4-alpha", "w2-Beta", "c1-beta", "c2-nor vane", "w0-zeta", "w4-Zulu", "w3-école"}},
        {Filter::words, "", {"w1-Alpha", "w2-Beta", "w0-zeta", "w4-Zulu", "w3-école"}},
        {Filter::corrections, "", {"c4-alpha", "c1-beta", "c2-nor vane"}},
        {Filter::all, "  \n", {"w1-Alpha", "c4-alpha", "w2-Beta", "c1-beta", "c2-nor vane", "w0-zeta", "w4-Zulu", "w3-école"}},
        {Filter::all, "NORV", {"c2-nor vane"}},  // the intended text matches too
        {Filter::corrections, "ZET", {}},
        {Filter::all, "ÉCO", {"w3-école"}},
    };
    // Vocabulary index 1 gives "w1-Alpha" and substitution index 4 gives "c4-alpha". A query of
    // only whitespace lists the same rows as an empty one, and "ÉCO" finds "école" whatever the
    // case.
    for (const auto& c2 : cases) EXPECT_EQ(ids(rows(c, c2.filter, c2.query)), c2.ids) << rawValue(c2.filter) << " '" << c2.query << "'";
    // The total of 8 is the 5 words plus the 3 listed corrections.
    EXPECT_EQ(count(c, Filter::all), 8);
    EXPECT_EQ(count(c, Filter::words), 5);
    EXPECT_EQ(count(c, Filter::corrections), 3);
    EXPECT_EQ(enumFromRaw<Filter>("corrections"), Filter::corrections);
    // Matching of raw names is case-sensitive, so "All" gives nothing.
    EXPECT_FALSE(enumFromRaw<Filter>("All"));
}

TEST_F(Dictionary, EmptyMessagesAndCanAdd) {
    EXPECT_EQ(emptyMessage(Filter::all, ""), "Your dictionary is empty. Add a name Murmelo keeps getting wrong.");
    EXPECT_EQ(emptyMessage(Filter::words, " "), "No words yet. These are names Murmelo should expect to hear.");
    EXPECT_EQ(emptyMessage(Filter::corrections, ""), "No corrections yet.");
    // The message depends on the filter only while the query is blank. Any real query gives the
    // same message.
    for (const auto f : allCases<Filter>()) EXPECT_EQ(emptyMessage(f, "x"), "Nothing in your dictionary matches that.");
    // A word needs only a non-blank first field. A correction also needs a non-blank second field.
    EXPECT_TRUE(canAdd(false, " Ada ", ""));
    EXPECT_FALSE(canAdd(false, " \n", "x"));
    EXPECT_FALSE(canAdd(true, "heard", "\t"));
    EXPECT_TRUE(canAdd(true, "heard", "meant"));
}

TEST_F(Dictionary, AddingTrimsRefusesACaseDuplicateAndCountsTwice) {
    auto store = storeWith({"école"}, {Substitution("nor vane", "Norvane")});
    EXPECT_EQ(add(*store, false, " \nOstrava\n ", ""), Added::added);
    // Duplicates are found ignoring case beyond ASCII too: "ÉCOLE" matches "école", and "OSTRAVA"
    // matches the newly trimmed "Ostrava".
    EXPECT_EQ(add(*store, false, "ÉCOLE", ""), Added::duplicate);
    EXPECT_EQ(add(*store, false, "OSTRAVA", ""), Added::duplicate);
    EXPECT_EQ(add(*store, true, "nor vane", " Nor-Vane "), Added::added) << "a heard phrase again is appended";
    // A blank intended text adds nothing and returns nothing rather than duplicate.
    EXPECT_EQ(add(*store, true, "x", " "), Added::nothing);
    EXPECT_EQ(Formatter::load().vocabulary, (std::vector<std::string>{"école", "Ostrava"}));
    EXPECT_EQ(Formatter::load().substitutions,
              (std::vector<Substitution>{Substitution("nor vane", "Norvane"), Substitution("nor vane", "Nor-Vane")}));
    EXPECT_EQ(statCount("dictionary.edited"), 4) << "two additions, each counted twice";
}

TEST_F(Dictionary, RemovalTouchesOnlyTheRowsOwnEntry) {
    auto store = storeWith({"Ada", "Brno"}, {Substitution("sig", "Best", false, true), Substitution("nor vane", "Norvane")});
    const auto drawn = rows(store->config(), Filter::all, "");
    // In this list the correction is at position 1, because the substitution at position 0 is not
    // listed.
    ASSERT_EQ(ids(drawn), (std::vector<std::string>{"w0-Ada", "w1-Brno", "c1-nor vane"}));

    // A reload between the drawing and the click: the file now holds another order.
    FormatterConfig moved = store->config();
    moved.vocabulary = {"Brno", "Ada"};
    moved.substitutions = {Substitution("nor vane", "Norvane")};
    Formatter::save(moved);
    store->reload();
    // A row carries both its position and its text, and removal is refused when the entry now at
    // that position differs.
    EXPECT_FALSE(remove(*store, drawn[0])) << "position 0 now holds another word";
    EXPECT_FALSE(remove(*store, drawn[2])) << "position 1 no longer exists";
    EXPECT_EQ(store->config().vocabulary, (std::vector<std::string>{"Brno", "Ada"}));
    EXPECT_EQ(store->config().substitutions.size(), 1u);

    const auto fresh = rows(store->config(), Filter::all, "");
    // After the reload, position 0 of the corrections holds "nor vane", so the fresh row matches
    // and removal succeeds.
    EXPECT_TRUE(remove(*store, fresh[2]));  // the correction, now at position 0
    EXPECT_TRUE(store->config().substitutions.empty());
    // Removing a correction also records its pair key as declined.
    EXPECT_EQ(store->config().declined, std::vector<std::string>{FormatterConfig::pairKey("nor vane", "Norvane")});
    EXPECT_EQ(Formatter::load().substitutions.size(), 0u);
}

TEST_F(Dictionary, ImportingAWordListFile) {
    auto store = storeWith({"Ostrava"}, {});
    const auto bytes = platform::Files::read(std::string(MURMELO_FIXTURES) + "/window/wordlist.txt");
    ASSERT_TRUE(bytes);
    const auto note = importText(*store, *bytes);
    ASSERT_TRUE(note);
    // The note sums up the import: words and corrections added, entries already present, and lines
    // skipped.
    EXPECT_EQ(*note, "Added 1 word and 2 corrections. 2 already there. 2 lines skipped.");
    // The store's config and the saved file must agree after the import.
    EXPECT_EQ(store->config().vocabulary, Formatter::load().vocabulary);
    EXPECT_EQ(store->config().vocabulary, (std::vector<std::string>{"Ostrava", "Ada Lovelace"}));
    EXPECT_EQ(store->config().substitutions,
              (std::vector<Substitution>{Substitution("nor vane", "Norvane"), Substitution("Brno", "Brno city")}));
    EXPECT_EQ(statCount("dictionary.edited"), 1);
    EXPECT_EQ(statCount("dictionary.imported"), 1);

    const auto before = platform::Files::read(Formatter::configURL());
    // The length is passed explicitly. When the bytes are not valid UTF-8, importText returns
    // nothing and leaves both the file and the import count unchanged.
    EXPECT_FALSE(importText(*store, std::string("Ostr\xe1va\n\xff\xfe", 9))) << "not UTF-8";
    EXPECT_EQ(platform::Files::read(Formatter::configURL()), before);
    EXPECT_EQ(statCount("dictionary.imported"), 1);
}

}  // namespace
}  // namespace murmelo::test
