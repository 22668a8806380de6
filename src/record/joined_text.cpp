#include "record/joined_text.h"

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

bool JoinedText::Reuse(uint64_t key)
{
    const size_t place = keys_.size();
    if (key == 0 || place >= last_keys_.size() || last_keys_[place] != key)
        return false;
    const size_t from = place == 0 ? 0 : last_ends_[place - 1];
    const size_t to = last_ends_[place];
    // Pieces reused at places one after the other lie one after the other
    // in the last text too: the stretch to copy grows.
    if (stretch_from_ == stretch_to_)
        stretch_from_ = from;
    stretch_to_ = to;
    keys_.push_back(key);
    ends_.push_back(text_.size() + (stretch_to_ - stretch_from_));
    return true;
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
