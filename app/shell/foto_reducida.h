// Photo reduction: image bytes of any kind turned into the text stored as a photo in `fotos`.
#pragma once

#include <QByteArray>
#include <QString>

// The stored photo text of `bytes`: base64 (standard alphabet, padded) of a baseline JPEG of
// quality 72, 4:4:4, at most 512 pixels wide.
//
//  - JPEG is decoded with libjpeg-turbo, every other format with Qt's image readers (an
//    animated image gives its first frame).
//  - An image wider than 512 pixels is turned by its EXIF orientation (the tag is dropped from
//    the copied EXIF) and scaled by nearest neighbour to exactly 512 wide, the height rounded
//    to the nearest pixel (at least 1). A narrower one keeps its pixels and its EXIF as it is.
//  - The EXIF segment of a JPEG source is copied into the result; transparency is dropped,
//    each pixel's colour channels kept as they are.
//  - Bytes that no reader recognises, and any failure on the way, give the base64 of `bytes`
//    themselves; empty input gives the empty text.
//
// Never throws. Thread-safe: it keeps no state and may run on any thread (the punch and the
// editors run it off the UI thread).
QString fotoBase64Reducida(const QByteArray& bytes);
