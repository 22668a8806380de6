#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/joined_text.h"

namespace {

struct Piece {
    uint64_t key;  // 0: made anew every time
    std::string text;
};

// Joins the pieces as the record does, reusing what it can.
std::string Join(JoinedText& joined, const std::vector<Piece>& pieces, size_t* reused)
{
    joined.Begin();
    *reused = 0;
    std::vector<uint64_t> keys;
    for (const Piece& p : pieces)
        keys.push_back(p.key);
    for (size_t i = 0; i < pieces.size();) {
        const size_t n = joined.Reuse(keys.data() + i, keys.size() - i);
        *reused += n;
        i += n;
        if (i < pieces.size()) {
            joined.Add(keys[i], joined.Pieces() == 0 ? "[" : ",", pieces[i].text);
            ++i;
        }
    }
    return joined.End();
}

std::string PlainJoin(const std::vector<Piece>& pieces)
{
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i)
        text += (i == 0 ? "[" : ",") + pieces[i].text;
    return text;
}

// A key stands for its text: a piece changed gets a new key. Rounds change
// pieces (keeping their length or not), add and remove them anywhere, as
// files of a folder come, grow and go; the text must be the plain join
// whatever the last text was.
TEST(JoinedTextTest, EachTextIsThePlainJoinOfItsPieces)
{
    std::mt19937 random(7);
    uint64_t next_key = 1;
    std::vector<Piece> pieces;
    for (int i = 0; i < 50; ++i)
        pieces.push_back({next_key++, "piece" + std::to_string(i)});
    JoinedText joined;
    size_t reused = 0;
    ASSERT_EQ(Join(joined, pieces, &reused), PlainJoin(pieces));
    EXPECT_EQ(reused, 0u);
    ASSERT_EQ(Join(joined, pieces, &reused), PlainJoin(pieces));
    EXPECT_EQ(reused, pieces.size());

    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int kind = static_cast<int>(random() % 5);
        const size_t at = random() % (pieces.size() + 1);
        if (kind == 4 && at < pieces.size()) {
            // Changed, its length kept (a file that grew by a few bytes):
            // and a second change like it further on.
            for (size_t i : {at, (at * 7 + 3) % pieces.size()})
                pieces[i] = {next_key++, pieces[i].text.substr(0, pieces[i].text.size() - 1) + "#"};
        } else if (kind == 0 && at < pieces.size()) {
            pieces[at] = {next_key++, pieces[at].text + "+"};
        } else if (kind == 1) {
            pieces.insert(pieces.begin() + static_cast<long>(at), Piece{next_key++, "new" + std::to_string(round)});
        } else if (kind == 2 && at < pieces.size() && pieces.size() > 1) {
            pieces.erase(pieces.begin() + static_cast<long>(at));
        } else if (at < pieces.size()) {
            pieces[at] = {0, "made anew " + std::to_string(round)};
        }
        ASSERT_EQ(Join(joined, pieces, &reused), PlainJoin(pieces));
    }
    // An empty text, and a text after it.
    ASSERT_EQ(Join(joined, {}, &reused), PlainJoin({}));
    ASSERT_EQ(Join(joined, pieces, &reused), PlainJoin(pieces));
    EXPECT_EQ(reused, 0u);
}

}  // namespace
