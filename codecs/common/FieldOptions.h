// How a codec library turns its parameter block into encoder options: one table, one row per
// option, each naming the field it comes from (as the field is logged), the option, and the
// option's value for a block (empty: the option keeps the encoder's own value).
#pragma once

#include <string>
#include <vector>

#include "EncoderCore.h"

namespace kvcore {

template <typename Block>
struct FieldOption {
    const char* field;
    const char* option;
    std::string (*value)(const Block& block);
};

// The options of the table's rows that have a value for the block, in the table's order.
template <typename Block>
void AppendFieldOptions(const std::vector<FieldOption<Block>>& table, const Block& block,
                        std::vector<EncoderOption>* options) {
    for (const FieldOption<Block>& row : table) {
        std::string value = row.value(block);
        if (!value.empty()) options->push_back(EncoderOption{row.option, std::move(value)});
    }
}

inline std::string OptionInt(long long value) { return std::to_string(value); }

// A library's parameter check refusing a block: -1, with the reason.
inline int Refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return -1;
}

}  // namespace kvcore
