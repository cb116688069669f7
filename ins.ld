SECTIONS { .inserted : { *(.kept) } }
INSERT AFTER .text;
