#pragma once
// Shared by the dialog's resource script and its procedure, so plain macros.
#define ORDER_DIALOG 201
#define ORDER_NUMBER_FIELD 202
