#pragma once

#include "framework/app.h"

class COstrel_UtilityApp : public CWinAppEx {
public:
    COstrel_UtilityApp();
    bool InitInstance() override;
};
