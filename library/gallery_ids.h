#pragma once
// Shared by the dialog's resource script and its procedure, so plain macros.
#define GALLERY_DIALOG 300
#define GALLERY_ORDER_SEARCH 301
#define GALLERY_DATE_SEARCH 302
#define GALLERY_LIST 303
#define GALLERY_FROM_FIELD 304
#define GALLERY_TO_FIELD 305
#define GALLERY_OPEN_BUTTON 306
#define GALLERY_ORDER_BUTTON 307
#define GALLERY_COPY_BUTTON 308
#define GALLERY_EXPORT_BUTTON 309
#define GALLERY_STATUS 310
