[Begin]
{"Total:", 0,;
 "B"}
{"A", 10}
{"First part
second part", 1}
[End]
