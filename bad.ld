SECTIONS { .inserted : { *(.kept) } }
INSERT AFTER .nowhere;
