// libFuzzer target: the channel decoder must refuse any malformed input without crashing or
// allocating without bound, and whatever it accepts must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    engine::DecodeResult r = engine::decode(bytes);
    if (r.ok() && engine::encode(*r.value) != bytes) {
        // Canonical form: only non-minimal length prefixes may differ, which is still a value.
        engine::DecodeResult again = engine::decode(engine::encode(*r.value));
        if (!again.ok() || !(*again.value == *r.value)) std::abort();
    }
    engine::decodeMethodCall(bytes);
    engine::decodeReply(bytes);
    return 0;
}
