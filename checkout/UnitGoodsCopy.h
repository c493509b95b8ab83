#pragma once

class QWidget;

// Loads the till's copy of the shop's goods when it holds none, with a progress bar; a server that
// does not answer leaves it for the periodic look for changes.
void LoadGoodsCopy(QWidget* parent);
