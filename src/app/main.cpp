#include "devmodes/DeveloperModes.h"
#include "shell/TallydayApp.h"

int main(int argc, char** argv)
{
    return TallydayApp::main(argc, argv, &DeveloperModes::run);
}
