/*
 * Implements the runtime's XbpBitmap class. A Bitmap keeps one QImage in its private part, filled
 * from a file or from a numbered resource. The class description gives the runtime its size,
 * transparent colour, loading and drawing. drawableImage hands a presentation space the image with
 * the transparent colour cleared. The description is built once, on its first call, and a static
 * registrar makes that call at program start, so the class exists before any program code asks for
 * it.
 */
#include "runtime/ui/bitmap.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/error.h"
#include "runtime/core/path.h"
#include "runtime/ui/bitmap_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/qt_p.h"
#include "runtime/ui/resources.h"
#include "runtime/ui/resources_p.h"

namespace rt::ui {

Bitmap::Bitmap(rt::ClassDesc* cls) : rt::Object(cls), d_(new BitmapPrivate) {}
Bitmap::~Bitmap() { delete d_; }

bool Bitmap::loadFile(const std::string& path) {
    ensureApp();
    // Named as forms and hosts name files ("C:\DATA\LOGO.BMP"). Read only
    // from a regular file: a named pipe or a device a report names would
    // wait for a writer, or never end. Checked on the file opened, so the
    // name cannot be swapped for such a file in between.
    const std::string file = rt::resolvePath(path);
    // O_NONBLOCK makes opening a named pipe that has no writer return at once instead of blocking;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The type is read from the descriptor already opened, not from the name; anything but a
    // regular file closes it and fails.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile f;
    // With AutoCloseHandle the QFile closes the descriptor when f goes out of scope; only when
    // this open fails is it closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QImageReader r(&f);
    // The reader detects the format from the contents; a file it cannot decode gives a null image,
    // and the bitmap keeps whatever image it had before.
    QImage img = r.read();
    if (img.isNull()) return false;
    // Kept as 32-bit ARGB, so drawableImage and pixel reads work on one known layout.
    d_->image = img.convertToFormat(QImage::Format_ARGB32);
    return true;
}

bool Bitmap::loadResource(int id, int iconSize) {
    ensureApp();
    // A resource that cannot be found or decoded leaves the previous image in place; a found one
    // is stored in whatever format it came in.
    QImage img = resourceImage(id, iconSize);
    if (img.isNull()) return false;
    d_->image = img;
    return true;
}

bool Bitmap::isEmpty() const { return d_->image.isNull(); }
int Bitmap::width() const { return d_->image.width(); }
int Bitmap::height() const { return d_->image.height(); }

QImage drawableImage(const Bitmap& b) {
    QImage img = b.d()->image;
    // No transparent colour set: the stored image is handed out unchanged.
    if (img.isNull() || !b.hasTransparent) return img;
    // Only the RGB bits are compared and alpha is ignored; for example a colour number that maps
    // to pure red gives key 0xFF0000, which matches the pixel 0xFFFF0000.
    QRgb key = qcolorOf(b.transparentColor).rgb() & 0xFFFFFF;
    // Converted again because images from loadResource are not converted on load, and the
    // scan-line loop below reads 32-bit pixels.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return img;
}

// NIL, non-objects and objects of any other class all give null.
Bitmap* bitmapOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<Bitmap*>(v.obj()) : nullptr; }

rt::Ref<Bitmap> Bitmap::make() {
    auto o = classDesc()->instantiate();
    return rt::Ref<Bitmap>(static_cast<Bitmap*>(o.get()));
}

namespace {
// Element i of an array as a number; a value that is not an array, or an index past its end, gives
// 0.
double num(const rt::Value& a, size_t i) {
    rt::Array* arr = a.arr();
    return arr && i < arr->size() ? (*arr)[i].n() : 0;
}
}  // namespace

rt::ClassDesc* Bitmap::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpBitmap");
        rt::setNativeFactory<Bitmap>(c);
        c->addAccessor("xSize", [](rt::Object& o) { return rt::Value(rt::native<Bitmap>(o, "bitmap").width()); });
        c->addAccessor("ySize", [](rt::Object& o) { return rt::Value(rt::native<Bitmap>(o, "bitmap").height()); });
        c->addAccessor("transparentClr",
                       [](rt::Object& o) { return rt::native<Bitmap>(o, "bitmap").hasTransparent ? rt::Value(rt::native<Bitmap>(o, "bitmap").transparentColor) : rt::Value(); },
                       [](rt::Object& o, const rt::Value& v) {
                           // A number switches transparency on with that colour; any other value,
                           // NIL included, switches it off and leaves the old colour number
                           // stored.
                           rt::native<Bitmap>(o, "bitmap").hasTransparent = v.isNum();
                           if (v.isNum()) rt::native<Bitmap>(o, "bitmap").transparentColor = v.asInt();
                       });
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("create", [](rt::Object& o, rt::Args&) { return o.self(); });
        // The object stays usable after destroy: its image is null, so isEmpty is true and a later
        // load can fill it again.
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { rt::native<Bitmap>(o, "bitmap").d()->image = QImage(); return o.self(); });
        c->addMethod("getDefaultBGColor", [](rt::Object& o, rt::Args&) {
            // The colour of the lower-left pixel stands for the background.
            const QImage& img = rt::native<Bitmap>(o, "bitmap").d()->image;
            if (img.isNull()) return rt::Value();
            // Qt counts y downward from the top, so row height - 1 is the lowest row; an empty
            // image gives NIL.
            const QColor px = img.pixelColor(0, img.height() - 1);
            return rt::Value(rgbColor(px.red(), px.green(), px.blue()));
        });
        c->addMethod("loadFile", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<Bitmap>(o, "bitmap").loadFile(a.str(0))); });
        c->addMethod("load", [](rt::Object& o, rt::Args& a) {
            // load(cModule, nResourceId): the module is the program itself here.
            return rt::Value(rt::native<Bitmap>(o, "bitmap").loadResource(int(a[1].asInt())));
        });
        c->addMethod("draw", [](rt::Object& o, rt::Args& a) {
            PresSpace* ps = presSpaceOf(a[0]);
            if (!ps) return rt::Value(false);
            // The rectangle is {x1, y1} or {x1, y1, x2, y2}; missing coordinates read as 0.
            double x1 = num(a[1], 0), y1 = num(a[1], 1), x2, y2;
            rt::Array* t = a[1].arr();
            if (t && t->size() >= 4) {
                x2 = num(a[1], 2);
                y2 = num(a[1], 3);
            } else {
                // With only a corner given, the bitmap is drawn at its own pixel size: {10, 20}
                // for a 32 by 16 bitmap becomes {10, 20, 42, 36}.
                x2 = x1 + rt::native<Bitmap>(o, "bitmap").width();
                y2 = y1 + rt::native<Bitmap>(o, "bitmap").height();
            }
            ps->drawBitmap(rt::native<Bitmap>(o, "bitmap"), x1, y1, x2, y2);
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

namespace {
struct Registrar {
    // Runs during static initialisation and defines XbpBitmap before the program looks it up by
    // name.
    Registrar() { Bitmap::classDesc(); }
} g_registrar;
}  // namespace

}  // namespace rt::ui
