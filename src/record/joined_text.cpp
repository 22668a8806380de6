#include "record/joined_text.h"

#include <algorithm>
#include <cstring>

void JoinedText::Begin()
{
    in_place_ = true;
    place_ = 0;
    stretch_from_ = stretch_to_ = 0;
}

size_t JoinedText::Reuse(const uint64_t* keys, size_t count)
{
    const std::vector<uint64_t>& last = in_place_ ? keys_ : last_keys_;
    const size_t place = Pieces();
    const size_t most = place < last.size() ? std::min(count, last.size() - place) : 0;
    size_t n = 0;
    while (n < most && keys[n] != 0 && last[place + n] == keys[n])
        ++n;
    if (n == 0)
        return 0;
    if (in_place_) {
        place_ += n;
        return n;
    }
    // Pieces reused at places one after the other lie one after the other
    // in the last text too: the stretch to copy grows.
    if (stretch_from_ == stretch_to_)
        stretch_from_ = place == 0 ? 0 : last_ends_[place - 1];
    stretch_to_ = last_ends_[place + n - 1];
    keys_.insert(keys_.end(), keys, keys + n);
    // Where the stretch lands: after the text so far.
    const size_t landing = text_.size();
    for (size_t i = place; i < place + n; ++i)
        ends_.push_back(landing + (last_ends_[i] - stretch_from_));
    return n;
}

void JoinedText::Add(uint64_t key, const char* separator, const std::string& text)
{
    const size_t length = strlen(separator) + text.size();
    if (in_place_ && place_ == keys_.size()) {
        // After the last text's pieces: it grows.
        text_ += separator;
        text_ += text;
        keys_.push_back(key);
        ends_.push_back(text_.size());
        ++place_;
        return;
    }
    if (in_place_ && ends_[place_] - StartOf(place_) == length) {
        // The piece of the same length at its place changed.
        const size_t start = StartOf(place_);
        memcpy(&text_[start], separator, length - text.size());
        memcpy(&text_[start + length - text.size()], text.data(), text.size());
        keys_[place_] = key;
        ++place_;
        return;
    }
    if (in_place_)
        JoinAnew();
    CopyStretch();
    text_ += separator;
    text_ += text;
    keys_.push_back(key);
    ends_.push_back(text_.size());
}

const std::string& JoinedText::End()
{
    if (in_place_) {
        // Pieces the last text had beyond the new one's are gone.
        text_.resize(StartOf(place_));
        keys_.resize(place_);
        ends_.resize(place_);
        return text_;
    }
    CopyStretch();
    return text_;
}

// From here on the text is joined in a text of its own: what is in place so
// far begins it, and the rest of the last text is where unchanged pieces
// are copied from.
void JoinedText::JoinAnew()
{
    in_place_ = false;
    text_.swap(last_text_);
    keys_.swap(last_keys_);
    ends_.swap(last_ends_);
    // The room of the text before the last is taken over, not given back.
    text_.assign(last_text_, 0, place_ == 0 ? 0 : last_ends_[place_ - 1]);
    keys_.assign(last_keys_.begin(), last_keys_.begin() + static_cast<long>(place_));
    ends_.assign(last_ends_.begin(), last_ends_.begin() + static_cast<long>(place_));
}

void JoinedText::CopyStretch()
{
    if (stretch_from_ != stretch_to_)
        text_.append(last_text_, stretch_from_, stretch_to_ - stretch_from_);
    stretch_from_ = stretch_to_ = 0;
}
