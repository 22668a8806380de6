#ifndef LOGTRAWLER_RECORD_JOINED_TEXT_H
#define LOGTRAWLER_RECORD_JOINED_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A text joined from many pieces, made again and again with most pieces as
// they were: the list of files of run.json, the manifest. Each piece comes
// with a key that stands for its content (0: none); a piece whose key is the
// one its place had the last time is not made again but left as it was.
//
// While the pieces keep their places and lengths (files that changed, not
// files that came or went), the last text is edited where its pieces
// changed; from the first piece that does not fit, the text is joined anew
// and the unchanged pieces copied from the last one, in stretches.
class JoinedText {
public:
    // Starts a new text; the one made so far becomes the last one.
    void Begin();

    // The pieces at the next places, `keys` (`count` of them): as long as
    // each is the one the last text had at its place, it is taken from
    // there. How many were; the next has to be made (and added with Add).
    size_t Reuse(const uint64_t* keys, size_t count);

    // The next piece: `separator` then `text`.
    void Add(uint64_t key, const char* separator, const std::string& text);

    // How many pieces are in.
    size_t Pieces() const { return in_place_ ? place_ : keys_.size(); }

    // The text, once every piece is in.
    const std::string& End();

private:
    size_t StartOf(size_t place) const { return place == 0 ? 0 : ends_[place - 1]; }
    void JoinAnew();
    void CopyStretch();

    // Editing in place: the new text's first place_ pieces are in text_,
    // followed by the last text's pieces from place_ on, as keys_ and ends_
    // say. Joining anew: text_, keys_ and ends_ hold the new text so far,
    // last_text_, last_keys_ and last_ends_ the last one.
    bool in_place_ = false;
    size_t place_ = 0;
    std::string text_, last_text_;
    std::vector<uint64_t> keys_, last_keys_;
    std::vector<size_t> ends_, last_ends_;      // where each piece ends in its text
    size_t stretch_from_ = 0, stretch_to_ = 0;  // of the last text, still to be copied
};

#endif
