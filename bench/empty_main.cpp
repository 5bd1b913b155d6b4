// The cheapest C++ program there is, linked as ghtitle is: the baseline
// for what start-up and exit alone cost.
int main() {}
