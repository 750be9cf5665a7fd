#include "runtime/ui/resources.h"

#include <QCoreApplication>

#include <map>
#include <mutex>

namespace rt::ui {

namespace {
std::mutex g_mutex;
std::map<int, std::string>& table() {
    static std::map<int, std::string> t;
    return t;
}
std::function<std::string(int)>& resolver() {
    static std::function<std::string(int)> r;
    return r;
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

std::string programFolder() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string();
}

}  // namespace rt::ui
