// libFuzzer target: the host state blob (setStateInformation).
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto processor = VozizFuzz::freshProcessor();
    auto& p = *processor;

    // The host's block, copied to an allocation of exactly its size so that AddressSanitizer
    // sees any read past its end.
    std::unique_ptr<uint8_t[]> block (new uint8_t[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy (block.get(), data, size);
    p.setStateInformation (size > 0 ? block.get() : nullptr, (int) size);

    VozizFuzz::checkAfterRestore (p, data, size);
    return 0;
}
