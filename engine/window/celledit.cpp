// In-place editing of a shown cell: a double click opens an edit field over
// the cell, Enter writes the text back (and into a linked table field), Esc
// discards it.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "engine/window/qrfdialog.h"
#include "library/base/convert.h"
#include "library/base/msgbox.h"
#include "library/base/storedchange.h"
#include "library/entry/xbpget.h"
#include "library/print/printpos.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/picture.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/ui/app.h"
#include "runtime/ui/font.h"
#include "runtime/ui/ps.h"

namespace qrfeng {

namespace {

constexpr std::size_t kEditLength = 512;

// The element command of a cell after CHR(27); "" for none.
std::string commandOf(HFElement& cell) {
    const rt::Value cmd = cell.get(HFElement::Cmd);
    if (!cmd.isStr()) return {};
    std::string_view s = cmd.sv();
    if (!s.empty() && s[0] == '\x1b') s.remove_prefix(1);
    return std::string(s.substr(0, 2));
}

// Cells the screen does not draw and that take no room there.
bool notDrawn(HFElement& cell) {
    const std::string c = commandOf(cell);
    return c == "GB" || c == "GH" || c == "SP" || c == "FF";
}

}  // namespace

void QRFDialog::startEdit(const rt::Value& pos) {
    rt::Ref<rt::Object> hold(this);
    if (!at(M::lEditable).b()) return;
    if (at(M::GetActivate).b()) {
        closeXbpGet(true);
        // The open edit could not be taken over: it stays for the user to mend.
        if (at(M::GetActivate).b()) return;
    }
    rt::Value dev = at(M::QRFDev);
    if (!dev.isObject()) return;
    configureQRFDevice(dev);
    rt::Array* rows = at(M::QRFTable).arr();
    if (!rows) return;
    double cx = voska::win::at(pos, 0), cy = voska::win::at(pos, 1);
    if (cx == 0) cx = 1;

    // Walk the rows as the screen lays them out (rows without cells take no
    // room, go-to-bottom and half-page cells move the running row), so the
    // click finds the row that is drawn under it.
    const ScreenLayout l = screenLayout();
    const double q = std::trunc(l.vStep / 4);
    const long long count = (long long)rows->size();
    long long hit = 0;
    double y = l.startY, rowY = 0;
    for (long long i = std::max(1LL, (long long)at(M::StartPos).n()); i <= count && hit == 0; ++i) {
        rt::Array* row = (*rows)[std::size_t(i - 1)].arr();
        if (!row || row->items.empty()) continue;
        for (const auto& c : row->items) {
            HFElement* cell = HFElement::of(c);
            const std::string cmd = cell ? commandOf(*cell) : std::string();
            if (cmd == "GB") {
                const double limit = l.endY + std::trunc(l.vStep * double(count - i - 2));
                if (y > limit) y = limit;
            } else if (cmd == "GH") {
                y = std::trunc(l.pageHeight / 2) - 2 * l.vStep;
            }
        }
        if (y < l.endY) break;  // not drawn: below the area
        if (cy >= y - q && cy < y - q + l.vStep) {
            hit = i;
            rowY = y;
        }
        y -= l.vStep;
    }
    if (hit == 0) return;

    rt::Value rowV = (*rows)[std::size_t(hit - 1)];
    rt::Array* row = rowV.arr();
    const double hShift = at(M::hShift).n(), width = devNum(QRFDevice::M::ScreenWidth);
    const double x = cx - hShift;
    double left = 0;
    for (std::size_t j = 0; j < row->items.size(); ++j) {
        HFElement* cell = HFElement::of(row->items[j]);
        if (!cell || notDrawn(*cell)) continue;
        const double w = voska::CALCSHIFT(width, rowV, (long long)(j + 1), dev);
        if (w <= 0) continue;
        if (x < left + w) {
            at(M::EditRow) = rt::Value(double(hit));
            at(M::EditPos) = rt::Value(double(j + 1));
            createXbpGet(*cell, {int(hShift + left), int(rowY - 4)}, {int(w), 0});
            return;
        }
        left += w;
    }
}

void QRFDialog::createXbpGet(HFElement& cell, rt::ui::Point pos, rt::ui::Size size) {
    rt::Ref<rt::Object> hold(this);
    if (cell.get(HFElement::lBitmap).b()) return;
    const rt::Object* dev = QRFDevice::of(at(M::QRFDev));
    rt::ui::PresSpace* ps = dev ? rt::ui::presSpaceOf(dev->at(QRFDevice::M::oPs)) : nullptr;
    // A cell without a font name is edited in the default font. The font is
    // made here, for the one cell edited, not beforehand for every cell.
    const rt::Value fontName = cell.get(HFElement::Font);
    const bool named = fontName.isStr() && !fontName.sv().empty();
    const rt::ui::FontSpec font =
        named ? rt::ui::FontSpec::parse(fontName.sv()) : rt::ui::Font::make(std::string_view())->spec;
    if (ps) {
        const rt::ui::FontSpec before = ps->font();
        ps->setFont(font);
        auto box = ps->textBox("W");
        size.h = int(std::trunc((box[0].second - box[1].second) * 1.25));
        ps->setFont(before);
    }

    const std::optional<std::string_view> text = cell.text();
    std::string buffer(rt::trimRight(text ? std::string(*text) : voska::XTOC(cell.get(HFElement::Data))));
    rt::Object* link = DbFieldEditQRF::of(cell.get(HFElement::dbFieldEdit));
    // A cell linked to a character field edits as many places as the field
    // holds, so what is typed is what the table keeps; other cells edit 512
    // places. A longer text keeps all of itself.
    const std::size_t textWidth = link ? linkedTextWidth(*link) : 0;
    const std::size_t places = textWidth ? textWidth : kEditLength;
    if (buffer.size() < places) buffer.resize(places, ' ');
    rt::Value editValue(buffer);

    editOpened_ = rt::Value();
    rt::Value field = voska::XbpGet::make(at(M::ReportArea), pos, size, false);
    auto& get_ = *dynamic_cast<voska::XbpGet*>(field.obj());
    get_.at(voska::XbpGet::M::controller) = self();
    if (link) {
        const rt::Value pic = link->at(DbFieldEditQRF::M::Picture);
        const std::string picture = pic.isStr() ? pic.str() : std::string();
        if (!rt::trimRight(picture).empty()) get_.setPicture(rt::Value("@K " + picture));
        const rt::Value type = link->at(DbFieldEditQRF::M::type);
        const std::string data(rt::trimRight(buffer));
        if (type.isStr() && type.sv() == "N")
            editValue = rt::bufferValue(data, 'N', rt::parsePicture(picture), std::string(), 0);
        else if (type.isStr() && type.sv() == "D")
            editValue = rt::Value::date(rt::textToDate(data));
        // The edit starts from the field as the table holds it now: another
        // user may have written it since the report was made, and what is
        // typed over the older text would go over their value unseen.
        rt::Value stored;
        if (rt::guarded([&] { stored = linkedStoredValue(*link); })) editOpened_ = stored;
        if ((stored.isNum() || stored.isDate()) && stored.type() == editValue.type() &&
            !voska::sameStoredValue(stored, editValue)) {
            editValue = stored;
        } else if (stored.isStr() && editValue.isStr()) {
            std::string shown = pic.isStr() ? rt::transform(stored, pic.sv()) : stored.str();
            if (rt::trimRight(shown) != rt::trimRight(buffer)) {
                if (shown.size() < places) shown.resize(places, ' ');
                editValue = rt::Value(shown);
            }
        }
    }
    at(M::EditBuffer) = editValue;
    rt::Value me = self();
    get_.dataLink() = rt::makeBlock([me](rt::Args& a) -> rt::Value {
        if (a.count() == 1) me.obj()->at(M::EditBuffer) = a[0];
        return me.obj()->at(M::EditBuffer);
    });
    get_.setFontCompoundName(named ? fontName.str() : font.compoundName());
    get_.at(rt::ui::Part::M::colorBG) = rt::Value(rt::ui::rgbColor(230, 230, 255));
    at(M::XbpGet) = field;
    get_.createNow();
    get_.setData(at(M::EditBuffer));
    get_.fieldChanged = false;
    get_.show();
    rt::ui::setAppFocus(field);
    at(M::GetActivate) = rt::Value(true);
}

void QRFDialog::closeXbpGet(bool accept) {
    rt::Ref<rt::Object> hold(this);
    rt::Value field = at(M::XbpGet);
    auto* f = dynamic_cast<voska::XbpGet*>(field.obj());
    rt::Array* rows = at(M::QRFTable).arr();
    const long long r = at(M::EditRow).asInt(), p = at(M::EditPos).asInt();
    rt::Array* row = rows && r >= 1 && r <= (long long)rows->size() ? (*rows)[std::size_t(r - 1)].arr() : nullptr;
    HFElement* cell = row && p >= 1 && p <= (long long)row->size() ? HFElement::of(row->items[std::size_t(p - 1)]) : nullptr;
    bool changed = false;
    if (accept && f && cell && f->badDate()) {
        // A day that does not exist: the field shows the cell's date again
        // and stays open, as the library's date fields do. What the typing
        // left in the data link on its way (20.07 overwritten to 31.07, then
        // 31.02) is never written.
        f->undo();
        if (!wasDestroyed() && f->isCreated()) rt::ui::setAppFocus(field);
        return;
    }
    if (accept && f && cell) {
        f->getData();
        const rt::Value v = at(M::EditBuffer);
        std::string newText = v.isStr() ? std::string(rt::trimRight(v.sv())) : voska::XTOC(v);
        rt::Object* link = DbFieldEditQRF::of(cell->get(HFElement::dbFieldEdit));
        rt::Value held;
        FieldWrite written = FieldWrite::Written;
        // The linked table may be gone (the form or the host program closed
        // it): the reason is said and the edit stays, as for a refused lock,
        // instead of the error ending the program with the user's edits.
        rt::Value failure;
        if (link && !rt::guarded([&] { written = modifyField(*link, rt::Value(newText), &held, &editOpened_); },
                                 [&](const rt::Value& e) { failure = e; })) {
            voska::MSGWARN(rt::Value(rt::errorReason(failure)));
            written = FieldWrite::Refused;
        }
        if (written == FieldWrite::TookStored) {
            // The user took what another user stored: the cell shows it.
            newText = held.isStr() ? std::string(rt::trimRight(held.sv())) : voska::XTOC(held);
            held = rt::Value();
        } else if (written != FieldWrite::Written) {
            // The field cannot hold what was typed, or another user holds
            // the record or the table is for reading only (the user was told
            // why): the edit stays open with the text, to be written again,
            // mended or dropped with Esc. So does a question about another
            // user's value closed without an answer.
            if (!wasDestroyed() && f->isCreated()) rt::ui::setAppFocus(field);
            return;
        }
        // A text longer than its field is stored cut to the field's width:
        // the cell shows what the table holds, as saved reports and exports
        // then do, not letters the field never took.
        if (held.isStr()) {
            const std::string_view kept = rt::trimRight(held.sv());
            if (kept.size() < newText.size() && std::string_view(newText).substr(0, kept.size()) == kept)
                newText = std::string(kept);
        }
        cell->setText(newText);
        changed = true;
    }
    if (row) {
        for (std::size_t j = 0; j < row->items.size(); ++j) {
            if ((long long)(j + 1) == p) continue;
            HFElement* other = HFElement::of(row->items[j]);
            if (!other) continue;
            const rt::Value b = other->get(HFElement::bRefresh);
            if (!b.isBlock()) continue;
            // A value that cannot be computed now (a division by the zero
            // just typed) says so in its cell; the report and the user's
            // other edits stay.
            rt::Value v;
            if (rt::guarded([&] { v = rt::evalBlock(b); })) other->setText(voska::XTOC(v));
            else other->setText("Error");
        }
    }
    at(M::EditRow) = rt::Value(0);
    at(M::EditPos) = rt::Value(0);
    if (f) {
        f->at(voska::XbpGet::M::controller) = rt::Value();
        f->destroy();
    }
    at(M::XbpGet) = rt::Value();
    at(M::GetActivate) = rt::Value(false);
    if (accept) {
        if (rt::ui::Part* area = rt::ui::partOf(at(M::ReportArea))) area->invalidate();
        if (changed) at(M::lChanged) = rt::Value(true);
    }
    if (!wasDestroyed()) rt::ui::setAppFocus(at(M::ReportArea));
}

}  // namespace qrfeng
