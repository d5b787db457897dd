/*
 * Reads the framerate field of caps structures into numerator/denominator pairs and picks the rate
 * a camera runs at for a request. ChooseFrameRate walks every structure of the offered caps, takes
 * the candidates RatesToChooseFrom builds on top of ListedRates, and keeps the one BetterRate
 * prefers. Every comparison cross-multiplies in 64 bits, so no fraction is divided and no product
 * overflows.
 */
#include "capture/core/GstFrameRates.h"

#include <algorithm>
#include <cstdint>

namespace {

FrameRate FractionOf(const GValue* value)
{
    return {gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)};
}

}  // namespace

std::vector<FrameRate> ListedRates(const GValue* rates)
{
    std::vector<FrameRate> out;
    if (!rates) {
        return out;
    } else if (GST_VALUE_HOLDS_FRACTION(rates)) {
        out.push_back(FractionOf(rates));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rates)) {
        // A range gives only its two ends here; RatesToChooseFrom adds the requested rate when it
        // lies inside.
        out.push_back(FractionOf(gst_value_get_fraction_range_min(rates)));
        out.push_back(FractionOf(gst_value_get_fraction_range_max(rates)));
    } else if (GST_VALUE_HOLDS_LIST(rates)) {
        for (guint i = 0; i < gst_value_list_get_size(rates); ++i) {
            const GValue* one = gst_value_list_get_value(rates, i);
            if (GST_VALUE_HOLDS_FRACTION(one))
                out.push_back(FractionOf(one));
        }
    }
    return out;
}

std::vector<FrameRate> RatesToChooseFrom(const GValue* rates, int n, int d)
{
    std::vector<FrameRate> out;
    for (const auto& [rn, rd] : ListedRates(rates))
        if (rn > 0 && rd > 0)
            out.emplace_back(rn, rd);
    // For a range 5/1..30/1 and a request of 25/1, 25*1 >= 5*1 and 25*1 <= 30*1, so 25/1 joins the
    // two ends.
    if (rates && GST_VALUE_HOLDS_FRACTION_RANGE(rates) && d > 0) {
        const auto [ln, ld] = FractionOf(gst_value_get_fraction_range_min(rates));
        const auto [hn, hd] = FractionOf(gst_value_get_fraction_range_max(rates));
        if (n > 0 && int64_t(n) * ld >= int64_t(ln) * d && int64_t(n) * hd <= int64_t(hn) * d)
            out.emplace_back(n, d);
    }
    return out;
}

bool BetterRate(FrameRate a, FrameRate b, int n, int d)
{
    const auto [an, ad] = a;
    const auto [bn, bd] = b;
    // A rate reaches the request when rn/rd >= n/d, tested as rn*d >= n*rd.
    const auto reaches = [&](int rn, int rd) { return int64_t(rn) * d >= int64_t(n) * rd; };
    const bool aReaches = reaches(an, ad), bReaches = reaches(bn, bd);
    if (aReaches != bReaches)
        return aReaches;
    const bool aLower = int64_t(an) * bd < int64_t(bn) * ad;
    // For a request of 30/1, 30/1 beats 60/1 because both reach and it is lower, and 25/1 beats
    // 15/1 because neither reaches and it is higher; equal rates never win, so the earlier best
    // stays.
    return aReaches ? aLower : (!aLower && int64_t(an) * bd != int64_t(bn) * ad);
}

std::optional<FrameRate> ChooseFrameRate(const GstCaps* offered, int n, int d)
{
    // Forces d to at least 1, so the range check in RatesToChooseFrom always runs here.
    d = std::max(1, d);
    std::optional<FrameRate> best;
    for (guint i = 0; offered && i < gst_caps_get_size(offered); ++i) {
        const GValue* rates = gst_structure_get_value(gst_caps_get_structure(offered, i), "framerate");
        for (const FrameRate& rate : RatesToChooseFrom(rates, n, d))
            if (!best || BetterRate(rate, *best, n, d))
                best = rate;
    }
    return best;
}
