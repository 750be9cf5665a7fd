#pragma once
// Bitmaps (class "XbpBitmap"): loaded from BMP, PNG or JPEG files or from
// numbered resources, drawn scaled into a rectangle of a presentation space.

#include <string>

#include "runtime/core/object.h"

namespace rt::ui {

struct BitmapPrivate;

class Bitmap : public rt::Object {
public:
    explicit Bitmap(rt::ClassDesc* cls);
    ~Bitmap() override;
    static rt::ClassDesc* classDesc();
    static rt::Ref<Bitmap> make();

    bool loadFile(const std::string& path);
    // A numbered resource; a theme icon is drawn iconSize pixels square.
    bool loadResource(int id, int iconSize = 32);
    bool isEmpty() const;
    int width() const;   // pixels
    int height() const;
    // Colour drawn transparent (a colour number; kClrTransparent-like NIL: none).
    long long transparentColor = 0;
    bool hasTransparent = false;

    BitmapPrivate* d() const { return d_; }

private:
    BitmapPrivate* d_;
};

Bitmap* bitmapOf(const rt::Value& v);

}  // namespace rt::ui
