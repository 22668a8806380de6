#include "record/joined_text.h"

#include <algorithm>

void JoinedText::Begin()
{
    stretch_from_ = stretch_to_ = 0;
    text_.swap(last_text_);
    keys_.swap(last_keys_);
    ends_.swap(last_ends_);
    // The room of the text before the last is taken over, not given back.
    text_.clear();
    keys_.clear();
    ends_.clear();
}

size_t JoinedText::Reuse(const uint64_t* keys, size_t count)
{
    const size_t place = keys_.size();
    const size_t most = place < last_keys_.size() ? std::min(count, last_keys_.size() - place) : 0;
    size_t n = 0;
    while (n < most && keys[n] != 0 && last_keys_[place + n] == keys[n])
        ++n;
    if (n == 0)
        return 0;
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
    CopyStretch();
    text_ += separator;
    text_ += text;
    keys_.push_back(key);
    ends_.push_back(text_.size());
}

const std::string& JoinedText::End()
{
    CopyStretch();
    return text_;
}

void JoinedText::CopyStretch()
{
    if (stretch_from_ != stretch_to_)
        text_.append(last_text_, stretch_from_, stretch_to_ - stretch_from_);
    stretch_from_ = stretch_to_ = 0;
}
