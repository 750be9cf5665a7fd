[Begin]
{"it's", 8}
{'Name
 and surname', 30}
[End]
