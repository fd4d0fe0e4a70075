// libFuzzer target: the store's document decoder must refuse any malformed input without
// crashing or reserving without bound, and whatever it accepts must be a document its encoder
// writes back to the same document.
#include <cstdint>
#include <cstdlib>

#include "codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<docstore::Map> doc = docstore::codec::decode(bytes);
    if (!doc) return 0;
    if (!docstore::codec::withinDepth(*doc)) std::abort();
    const QByteArray again = docstore::codec::encode(*doc);
    const std::optional<docstore::Map> back = docstore::codec::decode(again);
    if (!back || !(*back == *doc) || docstore::codec::encode(*back) != again) std::abort();
    return 0;
}
