#ifndef LOGTRAWLER_VERIFY_PROBLEMS_H
#define LOGTRAWLER_VERIFY_PROBLEMS_H

#include <cstddef>
#include <string>
#include <vector>

// What is wrong with a run folder beyond the state of its files, one line
// each, names in them shown escaped. A hostile folder may hold millions of
// faults (a manifest of bad lines); the first kMaxLines are kept and the
// rest only counted, so that the report stays readable and bounded.
class Problems {
public:
    static constexpr size_t kMaxLines = 50;

    void Add(const std::string& line)
    {
        if (lines_.size() < kMaxLines)
            lines_.push_back(line);
        else
            ++left_out_;
    }
    bool empty() const { return lines_.empty(); }
    const std::vector<std::string>& lines() const { return lines_; }
    size_t left_out() const { return left_out_; }

private:
    std::vector<std::string> lines_;
    size_t left_out_ = 0;
};

#endif
