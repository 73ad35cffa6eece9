// libFuzzer target: the host state blob (setStateInformation).
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = VozizFuzz::processor();
    VozizFuzz::reset (p);

    // The host's block, copied to an allocation of exactly its size so that AddressSanitizer
    // sees any read past its end.
    std::unique_ptr<uint8_t[]> block (new uint8_t[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy (block.get(), data, size);
    p.setStateInformation (size > 0 ? block.get() : nullptr, (int) size);

    VozizFuzz::checkParameters (p);
    VozizFuzz::checkRoundTrip (p);
    VozizFuzz::checkParameters (p);

    // Edits after a restore must survive the next save and restore too.
    VozizFuzz::applySomePreset (p, data, size);
    VozizFuzz::checkRoundTrip (p);
    return 0;
}
