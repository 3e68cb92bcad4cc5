#include "app/VelmoraApp.h"

int main() {
    VelmoraApplication app;
    app.Run();
    return 0;
}
