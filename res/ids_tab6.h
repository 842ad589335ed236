// Control IDs of the Event page (template 134): one list for the
// template, the page and the tests.
#pragma once

enum : int {
    IDC_LIST_EVENT = 1037,
};
