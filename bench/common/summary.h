// min / median / max of a benchmark's runs. The median of an even number of runs is the upper
// of the two in the middle.
#pragma once

#include <algorithm>

struct Summary {
    double min = 0, median = 0, max = 0;
};

template <typename Values>
Summary summarize(Values v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}
