#pragma once

#include "checkout/Cart.h"

#include <QString>

// How an online scan finds its goods: the server is asked unless it is away; a scan it does not
// answer, and every scan while it is away, is answered from the till's copy of the goods at once,
// with the same name and prices.
namespace scan {

enum class Outcome {
    Found,
    Unknown,  // neither the server nor (without it) the copy knows the barcode
    NoAnswer, // the server did not answer and the till holds no copy of its goods
};

struct Lookup
{
    Outcome outcome = Outcome::NoAnswer;
    cart::Goods goods;
    bool fromCopy = false;
};

// A scale code is asked for with its PLU (`plu` not empty), of the server or of the copy alike.
// Throws ConvertError or BoundsError for prices out of bounds.
Lookup LookUpOnline(const QString& barcode, const QString& plu = QString());

} // namespace scan
