#pragma once
// Printers (class "XbpPrinter"): the printers of the system's print service
// and a PDF file printer that is always there, so printing works on a
// machine without printers. A presentation space created on a printer draws
// on its pages in the metric unit 12 (0.1 mm), origin at the paper's
// lower-left corner, y upward; text is measured on the printer itself.
//
// A document is written to a temporary file and handed on only when it is
// ended: the PDF printer renames it to its output file, a print-service
// printer submits it as one job. An aborted document leaves nothing behind.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/object.h"

namespace rt::ui {

class PsDevice;
struct PrinterPrivate;

// Device name of the PDF file printer.
inline constexpr const char* kPdfPrinterName = "PDF";

class Printer : public rt::Object {
public:
    explicit Printer(rt::ClassDesc* cls);
    ~Printer() override;
    static rt::ClassDesc* classDesc();
    static rt::Ref<Printer> make();

    // The installed printers: the print service's, then the PDF printer.
    // The service is asked off the window's thread, a second at most.
    static std::vector<std::string> installed();
    // The print service did not answer when it was last asked for its
    // printers (only the PDF printer is listed then).
    static bool serviceSilent();
    // The print service's default printer, else the PDF printer; "" when
    // there is no printer at all (only through the test seam).
    static std::string defaultName();

    // Binds the object to a device (empty: the default printer); false when
    // there is no printer of that name (fault() tells whether the print
    // service did not answer or has no such queue; devName() keeps the name).
    bool create(const std::string& deviceName = {});
    bool isCreated() const;
    // Lets go of the device; a document in progress is aborted.
    void releaseDevice();
    std::string devName() const;
    bool isPdf() const;

    // 1 portrait, 2 landscape.
    void setOrientation(int o);
    int orientation() const;
    void setNumCopies(int n);
    int numCopies() const;
    // 0 off, 1 collated copies.
    void setCollationMode(int m);
    int collationMode() const;
    // {width, height} of the paper as it lies, in 0.1 mm.
    std::vector<double> paperSize() const;

    // The file the PDF printer writes; when empty, startDoc asks for one.
    std::string outputFile;

    // Run over and over while the print service takes a document (endDoc
    // of a print-service printer), so the program's windows are served
    // meanwhile; an exception it throws cancels the job (one the service
    // already holds is cancelled there; fault() tells how that went) and
    // travels on. Unset, the window system's events are handled.
    std::function<void()> whileHandingOver;

    // docName names the job at the print service and the PDF's title, and
    // is the file name the PDF printer proposes.
    bool startDoc(const std::string& docName = {});
    // The last startDoc failed because the user turned down the PDF file name.
    bool nameDeclined() const;
    bool newPage();
    bool endDoc();
    bool abort();
    bool printing() const;

    // Why the last create or endDoc of a print-service printer failed, or
    // how its Cancel went: the service did not answer in time, it has no
    // queue of that name, a job it took could not be cancelled there, and
    // its own words (default code page).
    struct Fault {
        bool silent = false;
        bool noQueue = false;
        bool notCancelled = false;
        std::string reason;
    };
    const Fault& fault() const;
    // What the printer's own setup says in the program's language (text of
    // the default code page): the title of the printer's properties window,
    // and the line that says the print service does not answer. Empty: the
    // toolkit's title, and nothing is said.
    struct SetupTexts {
        std::string propertiesTitle;
        std::string silent;
    };
    // The printer's own setup dialog (orientation, copies, paper); false when
    // cancelled, or when the print service does not answer (serviceSilent()).
    // The toolkit's dialog asks the service on the window's thread without a
    // time limit: before it does (Properties, another printer chosen) the
    // service is asked off the window's thread, a second at most, and a
    // silent one is said instead.
    bool setupDialog(const SetupTexts& texts = {});

    // The back end that presentation spaces made on this printer draw on.
    std::shared_ptr<PsDevice> device();

private:
    std::unique_ptr<PrinterPrivate> d_;
};

Printer* printerOf(const rt::Value& v);

// Test seam: the installed printers and the back end each printer draws on
// (a recording device, say). Document steps are logged on that back end
// with its note(): "startDoc <name>", "newPage", "endDoc", "abort".
struct PrinterSeam {
    std::vector<std::string> printers;  // empty: no printer installed
    std::function<std::shared_ptr<PsDevice>(const std::string& deviceName)> device;
    std::vector<double> paper{2100, 2970};
};
void setPrinterSeam(std::optional<PrinterSeam> seam);

}  // namespace rt::ui
