#include "runtime/ui/resources.h"

#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <algorithm>
#include <map>
#include <mutex>

#include "runtime/ui/qt_p.h"
#include "runtime/ui/resources_p.h"

namespace rt::ui {

namespace {
std::mutex g_mutex;
std::map<int, std::string>& table() {
    static std::map<int, std::string> t;
    return t;
}
std::map<int, std::vector<std::string>>& themed() {
    static std::map<int, std::vector<std::string>> t;
    return t;
}
std::function<std::string(int)>& resolver() {
    static std::function<std::string(int)> r;
    return r;
}

// The bundled icons (compiled into this library) form a theme of their own;
// it stands in for the system theme on a machine without one and fills the
// gaps of the system theme otherwise.
constexpr const char* kFallbackTheme = "qrf-fallback";
constexpr const char* kPreferredThemes[] = {"Adwaita", "breeze"};

QString installedTheme(const QStringList& paths) {
    for (const char* t : kPreferredThemes)
        for (const QString& p : paths)
            if (QDir(p + "/" + t).exists("index.theme")) return t;
    return kFallbackTheme;
}

void setUpThemeOnce() {
    static bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const char* p : {"/usr/share/icons", "/usr/local/share/icons"})
            if (!paths.contains(p)) paths << p;
        paths << ":/qrf-icons";
        QIcon::setThemeSearchPaths(paths);
        QIcon::setFallbackThemeName(kFallbackTheme);
        // The platform's own theme when it names one, else the first
        // installed theme we know, else the bundled set.
        QString name = QIcon::themeName();
        if (name.isEmpty() || name == "hicolor") name = installedTheme(paths);
        QIcon::setThemeName(name);
        return true;
    }();
    (void)done;
}

// The smallest distance of a drawn pixel from the image's edges.
int opaqueMargin(const QImage& img) {
    int margin = std::max(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                margin = std::min({margin, x, y, img.width() - 1 - x, img.height() - 1 - y});
    return margin;
}

QIcon themeIcon(const std::vector<std::string>& names) {
    ensureApp();
    setUpThemeOnce();
    for (const auto& n : names) {
        QIcon ic = QIcon::fromTheme(QString::fromStdString(n));
        if (!ic.isNull()) return ic;
    }
    return {};
}
}  // namespace

void registerResource(int id, const std::string& imagePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    table()[id] = imagePath;
}

void setResourceResolver(std::function<std::string(int id)> r) {
    std::lock_guard<std::mutex> lock(g_mutex);
    resolver() = std::move(r);
}

std::string resourcePath(int id) {
    std::function<std::string(int)> r;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = table().find(id);
        if (it != table().end()) return it->second;
        r = resolver();
    }
    return r ? r(id) : std::string();
}

void registerThemeIcon(int id, std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(g_mutex);
    themed()[id] = std::move(names);
}

QImage resourceImage(int id, int size) {
    std::string path = resourcePath(id);
    if (!path.empty()) {
        ensureApp();
        QImageReader r(QString::fromLocal8Bit(path.c_str()));
        QImage img = r.read();
        if (!img.isNull()) return img.convertToFormat(QImage::Format_ARGB32);
    }
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = themed().find(id);
        if (it == themed().end()) return {};
        names = it->second;
    }
    QIcon ic = themeIcon(names);
    if (ic.isNull()) return {};
    auto draw = [&ic](int drawn) {
        QImage i = ic.pixmap(QSize(drawn, drawn), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (i.width() > drawn || i.height() > drawn)
            i = i.scaled(drawn, drawn, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return i;
    };
    QImage img = draw(size);
    // A symbolic icon is drawn edge to edge, for a button that pads it: it
    // gets the margin that the theme's full-colour icons have of their own.
    if (!img.isNull() && opaqueMargin(img) < size / 8) img = draw(size * 3 / 4);
    if (img.size() != QSize(size, size) && !img.isNull()) {
        // A smaller icon stands centred on a transparent square of the size asked.
        QImage square(size, size, QImage::Format_ARGB32);
        square.fill(Qt::transparent);
        for (int y = 0; y < img.height() && y < size; ++y)
            for (int x = 0; x < img.width() && x < size; ++x)
                square.setPixel(x + (size - img.width()) / 2, y + (size - img.height()) / 2, img.pixel(x, y));
        img = square;
    }
    return img;
}

bool hasResource(int id) { return !resourceImage(id, 16).isNull(); }

std::string iconThemeName() {
    ensureApp();
    setUpThemeOnce();
    return QIcon::themeName().toStdString();
}

}  // namespace rt::ui
