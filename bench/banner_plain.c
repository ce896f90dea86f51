/* The Windows yardstick for start-up: the banner's bytes from a static C program that does
   nothing else, so that what wine itself costs is measured apart from what fxtally adds. */
#include <windows.h>

static const char kBanner[] =
    "welcome to our website https://ratewick.example.com\n"
    "----------------------------------------\n"
    "软件名称：Ratewick\n"
    "腾讯扣扣：0000000\n"
    "电子邮箱：hello@ratewick.example.com\n"
    "----------------------------------------\n";

int main(void) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kBanner, sizeof kBanner - 1, &written, NULL);
  return 0;
}
