// The display contract (DisplayContract.h) on the simulated display: driven as the tests and
// the scenario runner drive it, everything it posts is posted before the call returns.
#include <cstdlib>
#include <memory>

#include "DisplayContract.h"
#include "SimDisplay.h"

namespace {

class SimContractAdapter {
public:
    bool SetUp(std::string*) {
        fDisplay = std::make_unique<SimDisplay>();
        DisplayBackend::Install(fDisplay.get());
        return true;
    }
    void TearDown() {
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
    }
    DisplayBackend& Display() { return *fDisplay; }

    void Shown(int32) {}
    bool Visible(int32 window) {
        SimDisplay::WindowInfo info;
        return fDisplay->FindWindow(window, &info) && info.visible;
    }

    void MovePointer(int32 x, int32 y) { fDisplay->MovePointer(BPoint(float(x), float(y))); }
    void Button(uint32 button, bool down) {
        uint32 held = 0;
        fDisplay->GetPointer(nullptr, &held);
        fDisplay->SetButtons(down ? held | button : held & ~button);
    }
    void Wheel(int32 steps) {
        for (int32 i = 0; i < std::abs(steps); i++)
            fDisplay->Wheel(steps > 0 ? 1.0f : -1.0f);
    }
    void Modifiers(uint32 held) { fDisplay->HoldModifiers(held); }
    void Type(const ContractKey& key) { fDisplay->PressKey(key.bytes, key.key); }

    void Activate(int32 window) { fDisplay->Activate(window); }
    void Close(int32 window) { fDisplay->CloseWindow(window); }
    void SwitchWorkspace(int32 workspace) { fDisplay->SwitchWorkspace(workspace); }
    void ResizeScreen(int32 width, int32 height) {
        fDisplay->SetScreenFrame(BRect(0, 0, float(width - 1), float(height - 1)));
    }
    void DropFiles(int32, const std::vector<std::string>& hostPaths, BPoint where) {
        std::vector<std::string> paths;
        for (const std::string& path : hostPaths)
            paths.push_back(ToPlatformPath(path.c_str()));
        fDisplay->DropFiles(paths, where);
    }

    void Settle() {}

private:
    std::unique_ptr<SimDisplay> fDisplay;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulator, DisplayContract, SimContractAdapter);
