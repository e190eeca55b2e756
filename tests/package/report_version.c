/* Prints the library's version twice: as the installed header states it, and as the installed library
   reports it through isVersionCompliant. */
#include <VexowireWinsock/VexowireWinsock.h>

#include <stdio.h>

int main(void) {
    Vexowire_VERSION library = {0, 0, 0, 0};
    isVersionCompliant(&library, NULL);
    printf("header %s %08lx\n", VEXOWIRE_VERSION_STRING, (unsigned long)VEXOWIRE_VERSION_NUMBER);
    printf("library %u.%u.%u.%u\n", library.majorVersion, library.minorVersion, library.thirdNumber,
           library.buildNumber);
    return 0;
}
