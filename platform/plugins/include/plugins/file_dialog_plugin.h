// plugins: the file dialog plug-in. It serves the channel kFileDialogChannel with one method:
//
//   "pickImage"  arguments {"maxWidth": int, "quality": int}  ->  bytes, or null
//
// It opens the file-open dialog for one existing file, filtered to the image formats the
// machine can read (Qt's own dialog, not the platform's, so that it looks and behaves alike
// everywhere), and answers null when the user cancels. Otherwise it reads the chosen file:
// when its bytes decode as an image, the answer is that image, turned upright by its EXIF
// orientation, scaled down to at most `maxWidth` pixels wide (the height in proportion; a
// narrower image keeps its size), on white where it was transparent, encoded as JPEG at
// `quality` (1-100); when they do not, the answer is the file's bytes as they are.
// Errors: "invalid-argument" (`maxWidth` below 1, `quality` outside 1-100), "busy" (a dialog
// of this plug-in is already open or its file is being read), "read-failed" (the chosen file
// cannot be opened or read), "encode-failed" (a decoded image could not be encoded).
//
// Thread-safety: GUI thread only. The dialog is application-modal and shown without blocking
// the event loop; the file is read, decoded and encoded on a worker thread. An engine shut
// down with the dialog open closes it; the call is then answered "abandoned".
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerFileDialogPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
