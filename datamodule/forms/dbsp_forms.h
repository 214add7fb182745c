#pragma once
// The data module's forms half: its styling, type-ahead list, grid export, report preview, splash and progress
// window. install() gives the data module (which links no widget library) what it asks of its windows
// (datamodule/dbsp_windows.h); the programs' start-up calls it first, before the data module is made.

namespace dbsp_forms {

// Fills the data module's window hooks and the messages' translator (the form translator of the language
// files). Idempotent.
void install();

}  // namespace dbsp_forms
