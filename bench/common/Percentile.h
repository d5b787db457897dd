#pragma once
// The p-th percentile (0..1) of a set of measurements, nearest rank; 0 for none.

#include <algorithm>
#include <vector>

inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[at];
}
