// SPDX-License-Identifier: MIT
// The cheapest C++ program there is, linked as ghtitle is: the baseline
// for what the C library's start-up and exit alone cost.
int main() {}
