#pragma once
// ABOUTBOX: a fixed, application-modal information box with a title, four
// text blocks, a dividing line, an "Ok" button and, optionally, a picture
// at the left; it runs its own event loop until it is dismissed. CENTERPOS
// and CHANGEPOS are its position helpers.

#include "runtime/core/value.h"

namespace voska {

rt::Value ABOUTBOX(const rt::Value& cTitle = {}, const rt::Value& cFirst = {}, const rt::Value& cSecond = {},
                   const rt::Value& cThird = {}, const rt::Value& cFourth = {}, const rt::Value& xPicture = {});
// {INT((area w - w) / 2), INT((area h - h) / 2)}
rt::Value CENTERPOS(const rt::Value& aSize, const rt::Value& aArea);
// Moves the part by {dx, dy}.
void CHANGEPOS(const rt::Value& oPart, const rt::Value& aOffset);

}  // namespace voska
