/*
 * Builds one flat table of weights, a row of area weights for each term slot, and counts the terms
 * that got a weight of their own. LoadTermWeights zeroes the table, lays either the user's entries
 * or the stored words over it, and lets 0 or less mean "unset" until a last pass fills in the
 * value of DefaultTermWeight. A missing user specification or weighted set returns before that
 * pass, with the table still zero.
 */
#include "search/scoring/term_weights.h"

#include <algorithm>
#include <limits>
#include <new>

namespace search {

std::int32_t DefaultTermWeight(std::int32_t weight_method) {
    return weight_method == 1 ? kFullTermWeight : kMiddleTermWeight;
}

int LoadTermWeights(const TermWeightSource& source, const TermMirror& terms, std::int32_t capacity,
                    std::int32_t areas, std::vector<std::int32_t>* weights, std::int32_t* found) {
    if (found != nullptr) *found = 0;
    if (weights == nullptr || capacity < 0 || areas < 1 ||
        std::int64_t{capacity} * areas > std::numeric_limits<std::int32_t>::max()) {
        return kWeightsNoTable;
    }
    const auto words = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(areas);
    try {
        weights->assign(words, 0);
    } catch (const std::bad_alloc&) {
        return kWeightsNoTable;
    }
    // One flag per term rather than a running count: a term the user names twice, or one with
    // several stored words above 0, counts once in *found.
    std::vector<bool> weighted(static_cast<std::size_t>(capacity), false);
    if (source.weight_source != 1) {
        if (!source.has_user_spec) return kWeightsNoUserSpec;
        if (!source.has_weighted_set) return kWeightsNoWeightedSet;
        for (const UserWeightedTerm& wt : source.weighted_terms) {
            if (wt.weight == 0) continue;
            std::string key;
            if (QueryWordAsScanned(wt.text, &key) != 0) continue;  // never a term
            const std::int32_t t = terms.Find(key);
            if (t < 1 || t > capacity) continue;
            const std::int32_t w =
                wt.weight >= 1 && wt.weight <= 100 ? wt.weight : kMiddleTermWeight;
            const auto row = static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(areas);
            std::fill_n(weights->begin() + static_cast<std::ptrdiff_t>(row), areas, w);
            weighted[static_cast<std::size_t>(t - 1)] = true;
        }
    } else {
        const std::size_t n = std::min(words, source.stored.size());
        std::copy_n(source.stored.begin(), n, weights->begin());
        for (std::size_t i = 0; i < n; ++i) {
            // With 2 areas, stored word 5 lies in row 5 / 2 = 2, which is term 3.
            if (source.stored[i] > 0) weighted[i / static_cast<std::size_t>(areas)] = true;
        }
    }
    const std::int32_t d = DefaultTermWeight(source.weight_method);
    for (std::int32_t& w : *weights) {
        if (w <= 0) w = d;
    }
    if (found != nullptr) {
        *found = static_cast<std::int32_t>(std::count(weighted.begin(), weighted.end(), true));
    }
    return 0;
}

}  // namespace search
