/*
 * Reaches the session's compiler state and reads its token word.
 */
#include "compiler/core/compile_state.h"

#include <cstring>
#include <memory>

CompileState& Cs() {
    Runtime& rt = Rt();
    if (!rt.compiler) rt.compiler = std::make_unique<CompileState>();
    // The cast is unchecked, so the slot must hold a CompileState.
    return static_cast<CompileState&>(*rt.compiler);
}

std::int32_t TokenInteger() {
    return static_cast<std::int32_t>(Cs().token_value);
}

float TokenReal() {
    float f;
    const std::uint32_t bits = Cs().token_value;
    // Copies the bits unconverted: 0x3F800000 gives 1.0.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
