// plugins: the printing plug-in. It serves the channel kPrintingChannel with one method:
//
//   "printPdf"  arguments {"name": string, "pdf": bytes}  ->  bool
//
// It opens the system print dialog for a job named `name` and, when the user prints, renders
// the pages of the PDF (Qt PDF) onto the printer the user chose, each page scaled to fit the
// paper the dialog settled on and centred on it; the page range, copies, collation and page
// order chosen in the dialog are honoured. The dialog first proposes the page size and
// orientation of the document's first page. It answers true once the pages went to the
// printer, false when the user cancelled. Errors: "invalid-argument" (no job name, or bytes
// that are not a readable PDF), "busy" (a job of this plug-in is still in its dialog or printing),
// "print-failed" (the chosen printer or file could not be written).
//
// Printing to a file: where the machine has no printer, the dialog proposes the PDF file
// "<job name>.pdf" in the user's documents folder (the home folder when there is none). The
// environment variable VELKARO_PRINT_FILE, when set, names the file the dialog proposes
// instead, on any machine; tests use it and then answer the dialog.
//
// Thread-safety: GUI thread only. The dialog is modal and shown without blocking the event
// loop; the pages are rendered and printed on a worker thread, and the answer comes when they
// are done. An engine shut down with a dialog open closes it, one shut down while pages print
// waits for them; the call is then answered "abandoned".
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerPrintingPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
